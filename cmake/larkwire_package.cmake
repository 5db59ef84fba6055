# cpack -G DEB: the Debian packages, one for each part a user installs on its own, as a
# distribution splits them:
#   liblarkwire-dev           headers, the library, larkwireConfig.cmake and larkwire.pc
#   liblarkwire-standin-dev   the stand-in library and header (find_package component standin)
#   larkwire-standin          the stand-in program alone, for tests of bots in any language
#   liblarkwire-webhook-dev   the webhook receiver library and header (component webhook)
# Split so that the library brings neither cpp-httplib nor Boost, and the program needs no
# compiler's development files. Included last, once every install rule is known; a companion
# that is not built makes no package.
include(CPackComponent)

set(CPACK_PACKAGE_NAME liblarkwire)
set(CPACK_PACKAGE_VENDOR larkwire)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++20 client library for the Telegram Bot API")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "larkwire developers <larkwire@invalid>")
set(version_lock "(= ${PROJECT_VERSION})")

# The library's two install components (the shared library is Runtime) make one package.
cpack_add_component_group(library)
cpack_add_component(Development GROUP library)
cpack_add_component(Runtime GROUP library)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME liblarkwire-dev)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "C++20 client library for the Telegram Bot API (development files)")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
# larkwireConfig.cmake looks for these when a consumer configures, whether the library
# is static or shared; each -dev package brings its runtime library.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libcurl4-openssl-dev | libcurl-dev, libsimdjson-dev, libssl-dev")
if(BUILD_SHARED_LIBS)
  # Adds the runtime libraries the shared library was linked against.
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
endif()

# The stand-in: its library's link brings cpp-httplib, OpenSSL and simdjson.
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_NAME liblarkwire-standin-dev)
set(CPACK_DEBIAN_STANDINDEVELOPMENT_DESCRIPTION
    "Stand-in Bot API service for testing larkwire bots without the network (development files)")
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_DEPENDS
    "liblarkwire-dev ${version_lock}, libcpp-httplib-dev, libssl-dev, libsimdjson-dev")
set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_NAME larkwire-standin)
set(CPACK_DEBIAN_STANDINPROGRAM_DESCRIPTION
    "Stand-in Bot API service on loopback, for testing Telegram bots without the network")
set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_SECTION devel)
# The program's runtime libraries, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_SHLIBDEPS ON)
if(BUILD_SHARED_LIBS)
  # The program runs the shared stand-in library of the development package; dpkg-shlibdeps
  # reads that library's own needs from the build tree.
  set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_DEPENDS "liblarkwire-standin-dev ${version_lock}")
  if(TARGET larkwire_standin)
    get_target_property(standin_dir larkwire_standin BINARY_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${standin_dir})
  endif()
else()
  set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_DEPENDS "")
endif()

# The webhook receiver: Boost.Beast (headers), OpenSSL and zlib.
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_PACKAGE_NAME liblarkwire-webhook-dev)
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_DESCRIPTION "Webhook receiver for larkwire bots, on Boost.Beast (development files)")
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_PACKAGE_DEPENDS
    "liblarkwire-dev ${version_lock}, libboost-dev (>= 1.74), libssl-dev, zlib1g-dev")

include(CPack)
