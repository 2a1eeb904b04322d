# What `cmake --install` puts under the prefix: the public headers, both
# libraries with the CMake package and the pkg-config file, the tool, the
# plug-in module, the man page and the documents. GNUInstallDirs paths; any
# of them may be absolute.
include(CMakePackageConfigHelpers)

# The CMake package and nemrik.pc sit in the library directory, or under
# share/ when that directory is absolute: the files must stay under the
# prefix to follow `cmake --install --prefix`, which an absolute directory
# does not.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_nemrik_package_root ${CMAKE_INSTALL_DATADIR})
else()
  set(_nemrik_package_root ${CMAKE_INSTALL_LIBDIR})
endif()
set(NEMRIK_INSTALL_CMAKEDIR ${_nemrik_package_root}/cmake/Nemrik)
set(NEMRIK_INSTALL_PKGCONFIGDIR ${_nemrik_package_root}/pkgconfig)
set(NEMRIK_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/nemrik)

# The library.
install(FILES include/nemrik/nemrik.h include/nemrik/nemrik.hpp include/nemrik/file.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nemrik)
install(TARGETS nemrik_shared nemrik_static EXPORT NemrikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A program in C that links libnemrik.a links with the C compiler driver,
# which does not add the C++ runtime the engine needs.
target_link_libraries(nemrik_static INTERFACE
  $<INSTALL_INTERFACE:$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++$<SEMICOLON>m>>)
install(EXPORT NemrikTargets NAMESPACE Nemrik:: DESTINATION ${NEMRIK_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/NemrikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/NemrikConfig.cmake
  INSTALL_DESTINATION ${NEMRIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/NemrikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/install/NemrikConfig.cmake
  ${PROJECT_BINARY_DIR}/install/NemrikConfigVersion.cmake
  DESTINATION ${NEMRIK_INSTALL_CMAKEDIR})

# nemrik.pc names the prefix it is installed under, known only at install
# time.
install(CODE "
  set(NEMRIK_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/nemrik.pc.in\")
  set(NEMRIK_PC_OUTPUT \"${PROJECT_BINARY_DIR}/install/nemrik.pc\")
  set(NEMRIK_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(NEMRIK_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pc.cmake\")")
install(FILES ${PROJECT_BINARY_DIR}/install/nemrik.pc DESTINATION ${NEMRIK_INSTALL_PKGCONFIGDIR})

# The tool, and the plug-in module in the library directory, where the
# installed tool's --plugin looks for it: the path from the tool's
# directory when both are under the prefix, else the absolute one.
install(TARGETS nemrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Nemrik_module LIBRARY DESTINATION ${NEMRIK_INSTALL_MODULEDIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${NEMRIK_INSTALL_MODULEDIR}")
  set(NEMRIK_MODULE_INSTALL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/nemrik)
else()
  file(RELATIVE_PATH NEMRIK_MODULE_INSTALL_DIR
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${NEMRIK_INSTALL_MODULEDIR})
endif()
set_property(SOURCE cli/plugin_road.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  NEMRIK_MODULE_INSTALL_DIR="${NEMRIK_MODULE_INSTALL_DIR}")

# Who answers for the package: the changelog's and the Debian package's
# maintainer.
set(NEMRIK_PACKAGE_CONTACT "The Nemrik authors <authors@nemrik.invalid>"
  CACHE STRING "Maintainer named in the changelog and the Debian package")

# nemrik_install_gzipped(FILE DESTINATION): installs FILE compressed, as
# man(1) and Debian's documents are read; plain where there is no gzip.
find_program(NEMRIK_GZIP gzip)
function(nemrik_install_gzipped file destination)
  if(NOT NEMRIK_GZIP)
    install(FILES ${file} DESTINATION ${destination})
    return()
  endif()
  get_filename_component(name ${file} NAME)
  set(out ${PROJECT_BINARY_DIR}/install/gz/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${out}
    COMMAND ${NEMRIK_GZIP} -9nf ${out}
    DEPENDS ${file}
    VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(nemrik_gz_${target} ALL DEPENDS ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${destination})
endfunction()

# The man page, the documents, and a changelog entry for this version.
nemrik_install_gzipped(${PROJECT_SOURCE_DIR}/docs/nemrik.1 ${CMAKE_INSTALL_MANDIR}/man1)
string(TIMESTAMP NEMRIK_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/install/changelog @ONLY)
nemrik_install_gzipped(${PROJECT_BINARY_DIR}/install/changelog ${CMAKE_INSTALL_DOCDIR})
# The copyright file in Debian's form, from LICENSE: its text as the
# license paragraph, one space in, blank lines as " .".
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
configure_file(cmake/copyright.in ${PROJECT_BINARY_DIR}/install/copyright @ONLY)
install(FILES README.md LICENSE docs/api.md ${PROJECT_BINARY_DIR}/install/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
