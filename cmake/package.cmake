# The Debian package: `cpack -G DEB` in the build folder (scripts/check_package.sh builds, installs,
# tries and removes it). The package "morvane" holds the install of install.cmake under /usr: the
# programs in /usr/lib/morvane, their links in /usr/bin, the man pages and the bash completion.
#
# CPack installs the component "morvane" into its staging folder, so its manifest is
# install_manifest_morvane.txt and the install_manifest.txt of a `cmake --install` (which the
# uninstall target reads) is left alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MORVANE for Linux")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert, test, prune and comment collections of ZIP archives")
set(CPACK_PACKAGE_DESCRIPTION "\
Five programs for large collections of old archives. FERRY converts ARC, LZH,
PAK and ZOO archives into ZIP files with their dates and attributes, PRUNEL
removes members, PROBEL tests ZIP files and on request deletes the damaged
ones, TAGSMITH writes one comment into many ZIP files, and LARKSPUR edits the
comment of one ZIP file on a full screen. SWEEP runs any of them over a tree.")
set(MORVANE_PACKAGE_MAINTAINER "MORVANE for Linux maintainers <maintainers@morvane.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${MORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL morvane)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries of the dynamic stand-ins (libzip for pkzip-libzip, the C library) come from
# dpkg-shlibdeps; the outside archivers the stand-ins start are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, unar, lhasa, nomarch")
# 7-Zip is pkunzip's further reader of damaged ZIP files; without it an old method's fault rests on unzip.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "7zip")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")
# On purge, the merged error log the programs wrote beside themselves goes too.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/")
include(CPack)
