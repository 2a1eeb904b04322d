# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE):
# refuses a tree that does not install into /usr or whose changelog has no
# entry for this version, and works out the shared library's Depends with
# dpkg-shlibdeps, as a Debian build does. Takes NEMRIK_INSTALL_PREFIX,
# NEMRIK_VERSION, NEMRIK_DEBIAN_VERSION, NEMRIK_SHARED_LIBRARY and
# NEMRIK_SHLIBDEPS_DIR.
if(NOT NEMRIK_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "nemrik: the Debian packages install into /usr, and this tree is "
    "configured for ${NEMRIK_INSTALL_PREFIX}; make them from a tree configured with "
    "-DCMAKE_INSTALL_PREFIX=/usr (for the multiarch library directory)")
endif()
if(NOT NEMRIK_DEBIAN_VERSION MATCHES "^${NEMRIK_VERSION}-[0-9A-Za-z.+~]+$")
  message(FATAL_ERROR "nemrik: the newest entry of cmake/changelog is for "
    "${NEMRIK_DEBIAN_VERSION}, not for ${NEMRIK_VERSION}: add one for ${NEMRIK_VERSION}-1")
endif()
find_program(NEMRIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT NEMRIK_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "nemrik: the Debian packages need dpkg-shlibdeps (apt-get install dpkg-dev)")
endif()
# dpkg-shlibdeps reads debian/control of the folder it runs in.
file(MAKE_DIRECTORY ${NEMRIK_SHLIBDEPS_DIR}/debian)
file(TOUCH ${NEMRIK_SHLIBDEPS_DIR}/debian/control)
execute_process(COMMAND ${NEMRIK_DPKG_SHLIBDEPS} -O ${NEMRIK_SHARED_LIBRARY}
  WORKING_DIRECTORY ${NEMRIK_SHLIBDEPS_DIR}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _result EQUAL 0 OR NOT _output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "nemrik: dpkg-shlibdeps ${NEMRIK_SHARED_LIBRARY} failed: ${_error}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
