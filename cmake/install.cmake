# The install: `cmake --install build --prefix DIR`.
# Every program, the command processor and the stand-in archivers go into one program directory,
# DIR/lib/morvane, where they find each other as they do in build/bin (a program's own directory comes
# from /proc/self/exe, which resolves links). DIR/bin gets a symbolic link for each program a user
# starts by name; the command processor and the stand-ins stay out of PATH, so that `command` and
# `pkzip` keep their usual meaning in the shell. The man pages go to DIR/share/man.

set(MORVANE_PROGRAM_DIR lib/morvane)
set(morvane_user_programs ferry prunel probel tagsmith larkspur sweep)
set(morvane_helper_programs command pkzip pkzip-libzip pkunzip pkunpak lharc pak zoo)

foreach(program ${morvane_user_programs} ${morvane_helper_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${MORVANE_PROGRAM_DIR})
  endif()
endforeach()

foreach(program ${morvane_user_programs})
  if(TARGET ${program})
    # A relative link, so that a prefix moved or staged with DESTDIR still holds.
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(REMOVE \"\${link}\")
      message(STATUS \"Installing: \${link} -> ../${MORVANE_PROGRAM_DIR}/${program}\")
      file(CREATE_LINK \"../${MORVANE_PROGRAM_DIR}/${program}\" \"\${link}\" SYMBOLIC)
    ")
  endif()
endforeach()

file(GLOB morvane_man1 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
file(GLOB morvane_man7 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.7)
install(FILES ${morvane_man1} DESTINATION share/man/man1)
install(FILES ${morvane_man7} DESTINATION share/man/man7)
