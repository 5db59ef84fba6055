# The loop of the compile-failure checks, shared by every *compile_fail*.cmake script.
# larkwire_check_compile_cases() compiles ${test_source} with ${flags} and ${prefix} once per
# entry of ${cases} ("name|message"), defining LARKWIRE_CASE_<name>: the case "fine" must
# compile, every other case must fail with a diagnostic holding its message. It adds the cases
# that went wrong to ${failures} (0 when unset).
macro(larkwire_check_compile_cases)
  if(NOT DEFINED failures)
    set(failures 0)
  endif()
  foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 want)
    execute_process(
      COMMAND "${CXX}" ${flags} -fsyntax-only ${prefix} "-DLARKWIRE_CASE_${name}" "${test_source}"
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
endmacro()
