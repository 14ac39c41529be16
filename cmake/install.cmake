# The install: `cmake --install build --prefix DIR`.
# Every program, the command processor and the stand-in archivers go into one program directory,
# DIR/lib/morvane, where they find each other as they do in build/bin (a program's own directory comes
# from /proc/self/exe, which resolves links). DIR/bin gets a symbolic link for each program a user
# starts by name; the command processor and the stand-ins stay out of PATH, so that `command` and
# `pkzip` keep their usual meaning in the shell. The man pages go to DIR/share/man, the bash
# completion to DIR/share/bash-completion/completions (one file, a link to it per program name).
#
# Every rule belongs to the component "morvane", which the package is made of (see package.cmake).
# Every file and link lands in install_manifest.txt; the folders the install had to make are noted
# beside it in install_dirs.txt, so that `cmake --build build --target uninstall` takes away exactly
# what the install put there (see uninstall.cmake).

set(MORVANE_PROGRAM_DIR lib/morvane)
set(MORVANE_COMPLETION_DIR share/bash-completion/completions)
set(morvane_user_programs ferry prunel probel tagsmith larkspur sweep)
set(morvane_helper_programs command pkzip pkzip-libzip pkunzip pkunpak lharc pak zoo)
set(morvane_install_dirs bin ${MORVANE_PROGRAM_DIR} share/man/man1 share/man/man7 ${MORVANE_COMPLETION_DIR})

# Before anything is copied: the destination folders (and their parents) that are not there yet.
# A record of an earlier install into the same place keeps its folders, which that install made.
install(CODE "
  set(morvane_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(morvane_made_dirs)
  foreach(dir ${morvane_install_dirs})
    set(path \"\${morvane_root}/\${dir}\")
    while(NOT EXISTS \"\${path}\" AND NOT IS_SYMLINK \"\${path}\")
      list(APPEND morvane_made_dirs \"\${path}\")
      get_filename_component(path \"\${path}\" DIRECTORY)
    endwhile()
  endforeach()
  if(CMAKE_INSTALL_COMPONENT)
    set(morvane_dirs_record \"\${CMAKE_CURRENT_LIST_DIR}/install_dirs_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    set(morvane_dirs_record \"\${CMAKE_CURRENT_LIST_DIR}/install_dirs.txt\")
  endif()
  if(EXISTS \"\${morvane_dirs_record}\")
    file(STRINGS \"\${morvane_dirs_record}\" morvane_earlier)
    list(POP_FRONT morvane_earlier morvane_earlier_root)
    if(morvane_earlier_root STREQUAL morvane_root)
      list(APPEND morvane_made_dirs \${morvane_earlier})
    endif()
  endif()
  list(REMOVE_DUPLICATES morvane_made_dirs)
" COMPONENT morvane)

foreach(program ${morvane_user_programs} ${morvane_helper_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${MORVANE_PROGRAM_DIR} COMPONENT morvane)
  endif()
endforeach()

# The links are made in the build tree and installed as links (relative, so that a prefix moved or
# staged with DESTDIR still holds); being installed files, they are in the manifest.
set(morvane_link_dir ${CMAKE_BINARY_DIR}/install-links)
foreach(program ${morvane_user_programs})
  if(TARGET ${program})
    file(MAKE_DIRECTORY ${morvane_link_dir}/bin ${morvane_link_dir}/completions)
    file(CREATE_LINK ../${MORVANE_PROGRAM_DIR}/${program} ${morvane_link_dir}/bin/${program} SYMBOLIC)
    file(CREATE_LINK morvane ${morvane_link_dir}/completions/${program} SYMBOLIC)
    install(FILES ${morvane_link_dir}/bin/${program} DESTINATION bin COMPONENT morvane)
    install(FILES ${morvane_link_dir}/completions/${program} DESTINATION ${MORVANE_COMPLETION_DIR}
            COMPONENT morvane)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/completion/morvane DESTINATION ${MORVANE_COMPLETION_DIR} COMPONENT morvane)

file(GLOB morvane_man1 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
file(GLOB morvane_man7 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.7)
install(FILES ${morvane_man1} DESTINATION share/man/man1 COMPONENT morvane)
install(FILES ${morvane_man7} DESTINATION share/man/man7 COMPONENT morvane)

# After the last file: the record of the folders made, the install's root on its first line.
install(CODE "
  list(JOIN morvane_made_dirs \"\\n\" morvane_dirs_text)
  file(WRITE \"\${morvane_dirs_record}\" \"\${morvane_root}\\n\${morvane_dirs_text}\\n\")
" COMPONENT morvane)

# `cmake --build build --target uninstall`: removes what the last `cmake --install` of this build
# folder installed.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMORVANE_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what install_manifest.txt lists"
  USES_TERMINAL VERBATIM)
