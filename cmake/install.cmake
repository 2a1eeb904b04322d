# What `cmake --install` puts under the prefix: the public headers, both
# libraries with the CMake package and the pkg-config file, the tool, the
# plug-in module, the man page and the documents. GNUInstallDirs paths; any
# of them may be absolute.
#
# Each file belongs to the component of the Debian package that carries it
# (package.cmake): runtime (the shared library), development (headers,
# static library, the library's link, the CMake package, nemrik.pc) and
# tool (the tool, its man page, the plug-in module). The documents of a
# plain install are the component documents, which no package carries.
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
# The public headers: every header of include/nemrik.
file(GLOB _nemrik_public_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/nemrik/*.h ${PROJECT_SOURCE_DIR}/include/nemrik/*.hpp)
install(FILES ${_nemrik_public_headers}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nemrik COMPONENT development)
install(TARGETS nemrik_shared nemrik_static EXPORT NemrikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# A program in C that links libnemrik.a links with the C compiler driver,
# which does not add the C++ runtime the engine needs.
target_link_libraries(nemrik_static INTERFACE
  $<INSTALL_INTERFACE:$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++$<SEMICOLON>m>>)
install(EXPORT NemrikTargets NAMESPACE Nemrik:: DESTINATION ${NEMRIK_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(cmake/NemrikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/NemrikConfig.cmake
  INSTALL_DESTINATION ${NEMRIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/NemrikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/install/NemrikConfig.cmake
  ${PROJECT_BINARY_DIR}/install/NemrikConfigVersion.cmake
  DESTINATION ${NEMRIK_INSTALL_CMAKEDIR} COMPONENT development)

# nemrik.pc names the prefix it is installed under, known only at install
# time.
install(CODE "
  set(NEMRIK_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/nemrik.pc.in\")
  set(NEMRIK_PC_OUTPUT \"${PROJECT_BINARY_DIR}/install/nemrik.pc\")
  set(NEMRIK_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(NEMRIK_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pc.cmake\")" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/install/nemrik.pc DESTINATION ${NEMRIK_INSTALL_PKGCONFIGDIR}
  COMPONENT development)

# The tool, and the plug-in module in the library directory, where the
# installed tool's --plugin looks for it: the path from the tool's
# directory when both are under the prefix, else the absolute one.
install(TARGETS nemrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS Nemrik_module LIBRARY DESTINATION ${NEMRIK_INSTALL_MODULEDIR} COMPONENT tool)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${NEMRIK_INSTALL_MODULEDIR}")
  set(NEMRIK_MODULE_INSTALL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/nemrik)
else()
  file(RELATIVE_PATH NEMRIK_MODULE_INSTALL_DIR
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${NEMRIK_INSTALL_MODULEDIR})
endif()
set_property(SOURCE cli/plugin_road.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  NEMRIK_MODULE_INSTALL_DIR="${NEMRIK_MODULE_INSTALL_DIR}")

# nemrik_install_gzipped(FILE DESTINATION COMPONENT [EXCLUDE_FROM_ALL]):
# installs FILE compressed, as man(1) and Debian's documents are read;
# plain where there is no gzip.
find_program(NEMRIK_GZIP gzip)
function(nemrik_install_gzipped file destination component)
  if(NOT NEMRIK_GZIP)
    install(FILES ${file} DESTINATION ${destination} COMPONENT ${component} ${ARGN})
    return()
  endif()
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER ${component}_${name} target)
  set(out ${PROJECT_BINARY_DIR}/install/gz/${target}/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${out}
    COMMAND ${NEMRIK_GZIP} -9nf ${out}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(nemrik_gz_${target} ALL DEPENDS ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${destination} COMPONENT ${component} ${ARGN})
endfunction()

# The man page and the documents.
nemrik_install_gzipped(${PROJECT_SOURCE_DIR}/docs/nemrik.1 ${CMAKE_INSTALL_MANDIR}/man1 tool)
install(FILES README.md LICENSE docs/api.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT documents)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
