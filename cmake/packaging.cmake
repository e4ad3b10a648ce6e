# The Debian package of the program and its manual page: `make package` runs cpack -G DEB in
# the build directory. Included by the top CMakeLists.txt after the install rules.
set(CPACK_PACKAGE_NAME "veldorax")
set(CPACK_PACKAGE_VENDOR "VELDORAX team")
set(CPACK_PACKAGE_CONTACT "VELDORAX team <veldorax@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Reads the call log of a modem dialing program, prices the \
long-distance calls and writes a table of them with a summary box to the screen and to a \
report file or a printer.")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Only the program and its page are installed; the tests and benchmarks stay in the build.
find_program(VELDORAX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELDORAX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
