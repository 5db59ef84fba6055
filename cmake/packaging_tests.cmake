# ctest checks of the packaging, label "packaging"; see packaging-test.cmake.
# packaging.install makes one scratch install that the consumer builds share.
function(larkwire_packaging_test step)
  add_test(NAME packaging.${step}
           COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                   -DCXX=${CMAKE_CXX_COMPILER} -DNM=${CMAKE_NM} -P ${PROJECT_SOURCE_DIR}/cmake/packaging-test.cmake)
  set_tests_properties(packaging.${step} PROPERTIES LABELS packaging ${ARGN})
endfunction()

larkwire_packaging_test(install FIXTURES_SETUP larkwire_installed RESOURCE_LOCK larkwire_install_tree)
larkwire_packaging_test(cmake FIXTURES_REQUIRED larkwire_installed)
larkwire_packaging_test(pkgconfig FIXTURES_REQUIRED larkwire_installed)
# cpack installs the same build tree into its own staging area.
larkwire_packaging_test(deb RESOURCE_LOCK larkwire_install_tree)
larkwire_packaging_test(subproject TIMEOUT 900)
