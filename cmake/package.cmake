# `cmake --build BUILD --target package`, in a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr: the Debian packages, as Debian splits a
# library and its tool:
#
#   libnemrik1     the shared library (component runtime)
#   libnemrik-dev  headers, static library, the library's link, the CMake
#                  package and nemrik.pc (component development)
#   nemrik         the tool, its man page and the plug-in module (tool)
#
# each with its copyright file and changelog.Debian.gz, its Depends worked
# out from its binaries (dpkg-shlibdeps, from dpkg-dev), and the shared
# library's shlibs file and ldconfig trigger. The multiarch library
# directory comes from GNUInstallDirs, which gives it for /usr alone.

# The packages' version is the changelog's newest (cmake/changelog, which
# gets an entry for every version packaged): this version and a Debian
# revision. Who answers for them is the packages' maintainer.
file(STRINGS cmake/changelog _nemrik_changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^nemrik \\(([^)]+)\\)" _ "${_nemrik_changelog_top}")
set(NEMRIK_DEBIAN_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "-([^-]+)$" _ "${NEMRIK_DEBIAN_VERSION}")
set(NEMRIK_DEBIAN_REVISION "${CMAKE_MATCH_1}")
set(NEMRIK_PACKAGE_CONTACT "The Nemrik authors <authors@nemrik.invalid>"
  CACHE STRING "Maintainer named in the Debian packages")
set(_nemrik_lib_package libnemrik${PROJECT_VERSION_MAJOR})
set(_nemrik_deb ${PROJECT_BINARY_DIR}/install/debian)

# The changelog, and the copyright file in Debian's form from LICENSE: its
# text as the license paragraph, one space in, blank lines as " .".
configure_file(cmake/changelog ${_nemrik_deb}/changelog.Debian COPYONLY)
file(STRINGS LICENSE _nemrik_license)
set(NEMRIK_LICENSE_PARAGRAPH "")
foreach(_line IN LISTS _nemrik_license)
  if(_line STREQUAL "")
    set(_line ".")
  endif()
  string(APPEND NEMRIK_LICENSE_PARAGRAPH " ${_line}\n")
endforeach()
string(STRIP "${NEMRIK_LICENSE_PARAGRAPH}" NEMRIK_LICENSE_PARAGRAPH)
string(PREPEND NEMRIK_LICENSE_PARAGRAPH " ")
configure_file(cmake/copyright.in ${_nemrik_deb}/copyright @ONLY)

# Every package's /usr/share/doc/PACKAGE: the copyright file and the
# changelog, and the document that goes with what it holds. A plain
# install has none of them (EXCLUDE_FROM_ALL: only a component's own
# install, as the packages are made, puts them there).
foreach(_pair runtime:${_nemrik_lib_package} development:libnemrik-dev tool:nemrik)
  string(REPLACE ":" ";" _pair ${_pair})
  list(GET _pair 0 _component)
  list(GET _pair 1 _package)
  set(_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package})
  install(FILES ${_nemrik_deb}/copyright DESTINATION ${_docdir}
    COMPONENT ${_component} EXCLUDE_FROM_ALL)
  nemrik_install_gzipped(${_nemrik_deb}/changelog.Debian ${_docdir} ${_component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES docs/api.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libnemrik-dev
  COMPONENT development EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nemrik)
set(CPACK_PACKAGE_VENDOR "The Nemrik authors")
set(CPACK_PACKAGE_CONTACT "${NEMRIK_PACKAGE_CONTACT}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NEMRIK_DEBIAN_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install under the real prefix into a staging root, so that nemrik.pc
# names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(_nemrik_about "Nemrik turns 32-bit x86 machine code, given as hex text or as raw bytes,
into one listing string with a record per instruction: address, bytes,
the instruction in Intel syntax, length and a remark.
.
")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_nemrik_lib_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "disassembler for 32-bit x86 machine code - shared library
${_nemrik_about}This package holds the shared library, libnemrik.so.${PROJECT_VERSION_MAJOR}.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnemrik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_nemrik_lib_package} (= ${NEMRIK_DEBIAN_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "disassembler for 32-bit x86 machine code - development files
${_nemrik_about}This package holds what programs in C and C++ are built with: the
headers <nemrik/nemrik.h> and <nemrik/nemrik.hpp>, the static library,
the CMake package Nemrik, nemrik.pc for pkg-config and the API reference.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME nemrik)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "disassembler for 32-bit x86 machine code - command-line tool
${_nemrik_about}This package holds the nemrik tool, which lists hex text and the code
sections of ELF and PE files, its manual page and the plug-in module.")
# Before the split, one package named nemrik held everything.
foreach(_component RUNTIME DEVELOPMENT)
  set(CPACK_DEBIAN_${_component}_PACKAGE_BREAKS "nemrik (<< ${NEMRIK_DEBIAN_VERSION})")
  set(CPACK_DEBIAN_${_component}_PACKAGE_REPLACES "nemrik (<< ${NEMRIK_DEBIAN_VERSION})")
endforeach()

# The shared library's package: its shlibs file and the ldconfig trigger,
# and no maintainer scripts. dpkg-shlibdeps runs on the library at package
# time (package_depends.cmake), since CPack's own run would also write
# ldconfig calls into maintainer scripts.
file(WRITE ${_nemrik_deb}/shlibs
  "libnemrik ${PROJECT_VERSION_MAJOR} ${_nemrik_lib_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${_nemrik_deb}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_nemrik_deb}/shlibs ${_nemrik_deb}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${_nemrik_deb}/package_config.cmake CONTENT
  "set(NEMRIK_INSTALL_PREFIX \"${CMAKE_INSTALL_PREFIX}\")
set(NEMRIK_VERSION \"${PROJECT_VERSION}\")
set(NEMRIK_DEBIAN_VERSION \"${NEMRIK_DEBIAN_VERSION}\")
set(NEMRIK_SHARED_LIBRARY \"$<TARGET_FILE:nemrik_shared>\")
set(NEMRIK_SHLIBDEPS_DIR \"${_nemrik_deb}/shlibdeps\")
include(\"${CMAKE_CURRENT_LIST_DIR}/package_depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${_nemrik_deb}/package_config.cmake)
include(CPack)
