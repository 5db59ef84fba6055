# How the test programs are built: larkwire_test_program(TARGET) after add_executable.
# Their debug info is kept to line tables (-g1): enough for a backtrace or a sanitizer's
# report to name each frame's file and line, while the full form (every local and type of
# GoogleTest's and the library's templates in each file) made up most of the build's time
# spent writing objects and most of its disk.
function(larkwire_test_program target)
  target_compile_options(${target} PRIVATE ${LARKWIRE_WARNINGS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
endfunction()
