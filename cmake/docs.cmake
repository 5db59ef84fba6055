# The API reference, built by the "docs" target into <build>/docs/html from the
# public headers' comments and docs/*.md, with the files its pages link to beside it
# (cmake/docs-copy.cmake). Warnings fail the build.
find_package(Doxygen)
if(NOT DOXYGEN_FOUND)
  message(STATUS "Doxygen not found: no docs target (install the doxygen package)")
  return()
endif()
file(GLOB LARKWIRE_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
list(JOIN LARKWIRE_DOC_PAGES " " LARKWIRE_DOC_PAGES)
# The public headers of the library and of each companion library that is present.
set(LARKWIRE_DOC_HEADERS "")
foreach(dir larkwire/include/larkwire standin/include/larkwire/standin webhook/include/larkwire
            dispatch/include/larkwire)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
    string(APPEND LARKWIRE_DOC_HEADERS " ${PROJECT_SOURCE_DIR}/${dir}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/docs/Doxyfile
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${PROJECT_BINARY_DIR}/docs
          -P ${PROJECT_SOURCE_DIR}/cmake/docs-copy.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference into ${PROJECT_BINARY_DIR}/docs/html"
  VERBATIM)

# The same run as a test, so a header comment that Doxygen cannot read fails ctest too, and
# so do a public name without a comment (hence without a page) and a link that reaches no
# file: see cmake/docs_check.py.
if(LARKWIRE_BUILD_TESTS AND LARKWIRE_PACKAGING_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME docs.doxygen
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/docs_check.py ${DOXYGEN_EXECUTABLE}
                   ${PROJECT_BINARY_DIR}/docs/Doxyfile ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(docs.doxygen PROPERTIES LABELS docs RESOURCE_LOCK larkwire_docs_output)
endif()
