# Compiles state_compile_fail.cpp once per case and checks the compiler's answer: "fine" must
# compile, every other case must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -P state_compile_fail.cmake
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/dispatch/test/state_compile_fail.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/dispatch/include" "-I${SOURCE_DIR}/larkwire/include")
set(cases
  "fine|"
  "state_of_no_kind|a conversation's state is an enum or a std::string naming it"
  "data_of_no_kind|a conversation's data is a std::string, a number, a bool, an enum"
  "member_of_no_kind|a member listed in Fields() is a std::string, a number"
  "member_of_another_struct|a Field listed in Fields() names a member of another struct")

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 want)
  execute_process(COMMAND "${CXX}" ${flags} -fsyntax-only "-DLARKWIRE_CASE_${name}" "${test_source}"
                  RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)
  if(name STREQUAL "fine")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "case ${name}: the right uses do not compile:\n${diagnostics}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "case ${name}: compiled, but must not")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${diagnostics}" "${want}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "case ${name}: refused without \"${want}\":\n${diagnostics}")
      math(EXPR failures "${failures} + 1")
    else()
      message(STATUS "case ${name}: refused with \"${want}\"")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
