# Install rules, package files and the Debian package of the library.
#
# Installs the public headers, the library (static or shared, as BUILD_SHARED_LIBS
# chooses), larkwireConfig.cmake with its version file for find_package(larkwire CONFIG),
# and larkwire.pc for pkg-config. A build-tree export lets another build use this one
# without installing it.
include(CMakePackageConfigHelpers)

set(LARKWIRE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/larkwire)

install(TARGETS larkwire larkwire_headers EXPORT larkwireTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/larkwire/include/larkwire
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(EXPORT larkwireTargets NAMESPACE larkwire::
        DESTINATION ${LARKWIRE_CMAKE_DIR} COMPONENT Development)
export(EXPORT larkwireTargets NAMESPACE larkwire:: FILE ${PROJECT_BINARY_DIR}/larkwireTargets.cmake)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/larkwireConfig.cmake.in
  ${PROJECT_BINARY_DIR}/larkwireConfig.cmake
  INSTALL_DESTINATION ${LARKWIRE_CMAKE_DIR})
# 0.x releases may break their interface with each minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/larkwireConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/larkwireConfig.cmake ${PROJECT_BINARY_DIR}/larkwireConfigVersion.cmake
        DESTINATION ${LARKWIRE_CMAKE_DIR} COMPONENT Development)

# larkwire.pc finds its prefix relative to its own place, so an installed tree
# can be moved (or unpacked from the .deb) and still be found.
file(RELATIVE_PATH LARKWIRE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" LARKWIRE_PC_TO_PREFIX "${LARKWIRE_PC_TO_PREFIX}")
# A static library brings its dependencies to every link, so they are public there;
# a shared one links them itself.
if(BUILD_SHARED_LIBS)
  set(LARKWIRE_PC_REQUIRES "")
  set(LARKWIRE_PC_REQUIRES_PRIVATE "libcurl openssl simdjson")
  set(LARKWIRE_PC_LIBS "-L\${libdir} -llarkwire")
  set(LARKWIRE_PC_LIBS_PRIVATE "-pthread")
else()
  set(LARKWIRE_PC_REQUIRES "libcurl openssl simdjson")
  set(LARKWIRE_PC_REQUIRES_PRIVATE "")
  set(LARKWIRE_PC_LIBS "-L\${libdir} -llarkwire -pthread")
  set(LARKWIRE_PC_LIBS_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/larkwire.pc.in ${PROJECT_BINARY_DIR}/larkwire.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/larkwire.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# cpack -G DEB: one package with the headers, the library and both package files.
set(CPACK_PACKAGE_NAME liblarkwire-dev)
set(CPACK_PACKAGE_VENDOR larkwire)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++20 client library for the Telegram Bot API (development files)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "larkwire developers <larkwire@invalid>")
# larkwireConfig.cmake looks for these when a consumer configures, whether the library
# is static or shared; each -dev package brings its runtime library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4-openssl-dev | libcurl-dev, libsimdjson-dev, libssl-dev")
if(BUILD_SHARED_LIBS)
  # Adds the runtime libraries the shared library was linked against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
