# cpack -G DEB: the Debian packages, one for each part a user installs on its own, as a
# distribution splits them:
#   liblarkwire-dev           headers, the library, larkwireConfig.cmake and larkwire.pc
#   liblarkwire-standin-dev   the stand-in library and header (find_package component standin)
#   larkwire-standin          the stand-in program alone, for tests of bots in any language
#   liblarkwire-webhook-dev   the webhook receiver library and header (component webhook)
#   liblarkwire-dispatch-dev  the bot side: router, dispatcher, conversation state (component dispatch)
# Split so that the library brings neither cpp-httplib nor Boost, and the program needs no
# compiler's development files. Included last, once every install rule is known; a companion
# that is not built makes no package.
#
# A distribution's package is built from a Release configuration (the preset "release":
# `cmake --preset release && cmake --build --preset release && cpack --preset release`);
# from any build, cpack strips what it packs, the static archives' debug info too.
include(CPackComponent)

set(CPACK_PACKAGE_NAME liblarkwire)
set(CPACK_PACKAGE_VENDOR larkwire)
# Each package's description starts with its own synopsis line (no summary common to all),
# then its extended lines; cpack indents them and turns an empty line into a paragraph break.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "larkwire developers <larkwire@invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(version_lock "(= ${PROJECT_VERSION})")

# Each package carries the licence as its copyright file, /usr/share/doc/<package>/copyright.
function(larkwire_copyright package component)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component})
endfunction()
larkwire_copyright(liblarkwire-dev Development)
if(TARGET larkwire_standin)
  larkwire_copyright(liblarkwire-standin-dev StandinDevelopment)
  larkwire_copyright(larkwire-standin StandinProgram)
endif()
if(TARGET larkwire_webhook)
  larkwire_copyright(liblarkwire-webhook-dev WebhookDevelopment)
endif()
if(TARGET larkwire_dispatch)
  larkwire_copyright(liblarkwire-dispatch-dev DispatchDevelopment)
endif()

# The library's two install components (the shared library is Runtime) make one package.
cpack_add_component_group(library)
cpack_add_component(Development GROUP library)
cpack_add_component(Runtime GROUP library)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME liblarkwire-dev)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "C++20 client library for the Telegram Bot API - development files
larkwire lets a C++20 program run a Telegram bot: a typed config and result
for every method of the Bot API 10.1, a record for every type, uploads
streamed as multipart bodies, a background long-polling update channel,
webhooks, and errors as values (no exception crosses the API), over libcurl
and simdjson.

This package holds the headers, the library, its CMake package
(find_package(larkwire)) and its pkg-config file (larkwire.pc).")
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
set(CPACK_DEBIAN_STANDINDEVELOPMENT_DESCRIPTION "stand-in Bot API service for larkwire tests - development files
A real HTTPS server on loopback that answers the Bot API's methods as the
service would, for tests of bots: embed it in a test program, push updates,
inject faults and read the requests it received.

This package holds its library and header: the standin component of
find_package(larkwire).")
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_DEPENDS
    "liblarkwire-dev ${version_lock}, libcpp-httplib-dev, libssl-dev, libsimdjson-dev")
set(CPACK_DEBIAN_STANDINPROGRAM_PACKAGE_NAME larkwire-standin)
set(CPACK_DEBIAN_STANDINPROGRAM_DESCRIPTION "stand-in Telegram Bot API service on loopback, for testing bots
larkwire-standin runs a real HTTPS server on loopback that answers the Bot
API's methods as the service would. It writes the settings a bot needs (base
URL, CA file, chat and file ids) to a file, and has a control endpoint to
push updates and inject faults, so that bots written in any language can be
tested on a machine with no internet.")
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
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_DESCRIPTION "webhook receiver for larkwire bots, on Boost.Beast - development files
An HTTP(S) server that receives the updates the Bot API pushes to a webhook,
checks each delivery's secret token and hands the updates to the bot on a
bounded queue, read as the polled ones are.

This package holds its library and header: the webhook component of
find_package(larkwire).")
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_WEBHOOKDEVELOPMENT_PACKAGE_DEPENDS
    "liblarkwire-dev ${version_lock}, libboost-dev (>= 1.74), libssl-dev, zlib1g-dev")

# The bot side: it links the webhook receiver (one of its sources of updates) and RE2.
set(CPACK_DEBIAN_DISPATCHDEVELOPMENT_PACKAGE_NAME liblarkwire-dispatch-dev)
set(CPACK_DEBIAN_DISPATCHDEVELOPMENT_DESCRIPTION "bot side of larkwire: router, dispatcher, conversation state - development files
Routes each update to one handler (by kind, command, button data, text,
content, chat, predicates; nested routers and middleware), runs handlers on
a pool that keeps each chat in order and confirms only finished updates,
and keeps conversation state in a store with compare-and-set and expiry.

This package holds its library and headers: the dispatch component of
find_package(larkwire).")
set(CPACK_DEBIAN_DISPATCHDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DISPATCHDEVELOPMENT_PACKAGE_DEPENDS
    "liblarkwire-dev ${version_lock}, liblarkwire-webhook-dev ${version_lock}, libre2-dev")

include(CPack)
