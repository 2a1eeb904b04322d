# `cmake --build BUILD --target package`: the installed tree as a Debian
# package, nemrik_VERSION_ARCH.deb, with its Depends worked out from the
# binaries (dpkg-shlibdeps, from dpkg-dev), the shlibs file and the
# ldconfig trigger of a shared library, and the copyright file and
# changelog that the install puts in share/doc/nemrik.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nemrik)
set(CPACK_PACKAGE_VENDOR "The Nemrik authors")
set(CPACK_PACKAGE_CONTACT "${NEMRIK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact, fast disassembler for 32-bit x86 machine code")
set(CPACK_PACKAGE_DESCRIPTION
  "Nemrik turns 32-bit x86 machine code, given as hex text or as raw bytes,
into one listing string with a record per instruction: address, bytes,
the instruction in Intel syntax, length and a remark.

This package holds the library (libnemrik.so and libnemrik.a, the C and
C++ headers, the CMake package and the pkg-config file), the nemrik tool
and the plug-in module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install under the real prefix into a staging root, so that nemrik.pc
# names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger, beside the ldconfig calls CPack writes into the
# maintainer scripts.
file(WRITE ${PROJECT_BINARY_DIR}/install/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/install/debian/triggers)
include(CPack)
