# Run at install time: writes nemrik.pc for the prefix the tree is being
# installed under (cmake --install --prefix, CPack's staging prefix). Takes
# NEMRIK_PC_TEMPLATE, NEMRIK_PC_OUTPUT, NEMRIK_LIBDIR, NEMRIK_INCLUDEDIR and
# PROJECT_VERSION; a relative directory is under ${prefix}, an absolute one
# is written as it is.
get_filename_component(NEMRIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${NEMRIK_${kind}}")
    set(NEMRIK_PC_${kind} "${NEMRIK_${kind}}")
  else()
    set(NEMRIK_PC_${kind} "\${prefix}/${NEMRIK_${kind}}")
  endif()
endforeach()
configure_file("${NEMRIK_PC_TEMPLATE}" "${NEMRIK_PC_OUTPUT}" @ONLY)
