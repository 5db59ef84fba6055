# ctest checks of the packaging, label "packaging"; see packaging-test.cmake.
# packaging.install makes one scratch install that the consumer builds share.
# The companions the build installs as components of the package (see larkwire_install_component).
set(larkwire_installed_components "")
if(LARKWIRE_BUILD_STANDIN)
  list(APPEND larkwire_installed_components standin)
endif()
if(LARKWIRE_BUILD_WEBHOOK)
  list(APPEND larkwire_installed_components webhook)
endif()
if(LARKWIRE_BUILD_DISPATCH)
  list(APPEND larkwire_installed_components dispatch)
endif()
string(REPLACE ";" "," larkwire_installed_components "${larkwire_installed_components}")

function(larkwire_packaging_test step)
  add_test(NAME packaging.${step}
           COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DCOMPONENTS=${larkwire_installed_components}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION} -DSHARED=${BUILD_SHARED_LIBS}
                   -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
                   -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DARCH=${CMAKE_LIBRARY_ARCHITECTURE} -P ${PROJECT_SOURCE_DIR}/cmake/packaging-test.cmake)
  set_tests_properties(packaging.${step} PROPERTIES LABELS packaging ${ARGN})
endfunction()

larkwire_packaging_test(install FIXTURES_SETUP larkwire_installed RESOURCE_LOCK larkwire_install_tree)
larkwire_packaging_test(cmake FIXTURES_REQUIRED larkwire_installed)
larkwire_packaging_test(pkgconfig FIXTURES_REQUIRED larkwire_installed)
if(LARKWIRE_BUILD_STANDIN)
  larkwire_packaging_test(standin FIXTURES_REQUIRED larkwire_installed)
endif()
if(LARKWIRE_BUILD_WEBHOOK)
  larkwire_packaging_test(webhook FIXTURES_REQUIRED larkwire_installed)
endif()
if(LARKWIRE_BUILD_DISPATCH)
  larkwire_packaging_test(dispatch FIXTURES_REQUIRED larkwire_installed)
endif()
# Installs the library alone, from the same build tree; reads the full install too.
larkwire_packaging_test(components FIXTURES_REQUIRED larkwire_installed RESOURCE_LOCK larkwire_install_tree)
# cpack installs the same build tree into its own staging area.
larkwire_packaging_test(deb RESOURCE_LOCK larkwire_install_tree)
# The longest test of the build: its COST starts it first, beside the others, on a fresh tree.
larkwire_packaging_test(subproject TIMEOUT 900 COST 100)
