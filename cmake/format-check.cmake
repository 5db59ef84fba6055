# The format check that ctest runs (cmake -P): clang-format --dry-run --Werror over the
# tree's C++ sources, to the repository's .clang-format.
#   -DSOURCE_DIR=<tree>  -DCLANG_FORMAT=<program, or empty>  -DCLANG_FORMAT_VERSION=<major>
# The sources are the ones git tracks; outside a git checkout, every .cpp and .hpp of the
# tree outside build/. Without clang-format, or with another major version than the one
# the tree is formatted with (versions format differently), the check is skipped: it
# prints "format check skipped", which the test takes as its skip mark.

cmake_minimum_required(VERSION 3.25)

# cmake -P chooses no exit code of its own before CMake 3.29, so a skip is a line of output.
function(skip why)
  message(STATUS "format check skipped: ${why}")
endfunction()

if(NOT CLANG_FORMAT)
  skip("clang-format ${CLANG_FORMAT_VERSION} not found (install clang-format-${CLANG_FORMAT_VERSION})")
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(rc OR NOT version MATCHES "version ${CLANG_FORMAT_VERSION}\\.")
  string(STRIP "${version}" version)
  skip("${CLANG_FORMAT} is not version ${CLANG_FORMAT_VERSION} (${version})")
  return()
endif()

find_package(Git QUIET)
set(files "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-files -- "*.cpp" "*.hpp" WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE listed RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" files "${listed}")
  endif()
endif()
if(NOT GIT_FOUND OR NOT rc EQUAL 0)
  message(STATUS "not a git checkout: checking every .cpp and .hpp outside build/")
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
  list(FILTER files EXCLUDE REGEX "^(build|\\.)")
endif()
# A tracked file deleted in the working tree is no source any more.
list(FILTER files EXCLUDE REGEX "^$")
set(present "")
foreach(file IN LISTS files)
  if(EXISTS ${SOURCE_DIR}/${file})
    list(APPEND present ${file})
  endif()
endforeach()
set(files ${present})
if(NOT files)
  message(FATAL_ERROR "no C++ sources found in ${SOURCE_DIR}")
endif()
list(LENGTH files count)

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE rc ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(rc)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" found "${out}")
  list(TRANSFORM found REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted$" "")
  list(REMOVE_DUPLICATES found)
  list(LENGTH found bad)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "${bad} of ${count} files are not formatted (clang-format -i <file> fixes one):\n  ${found}")
endif()
message(STATUS "all ${count} files are formatted")
