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

# larkwire_test_unity(TARGET): the program's files are compiled in batches of
# LARKWIRE_TEST_UNITY_BATCH, each batch one translation unit, so the headers and the
# templates the files share (GoogleTest's, the records') are compiled once a batch: about
# half of the time of compiling them one by one. A file whose file-local names clash with
# another's (the compiler says "redefinition" or "conflicting declaration") is left out of
# the batches with the source property SKIP_UNITY_BUILD_INCLUSION; LARKWIRE_TEST_UNITY=OFF
# compiles every file alone.
option(LARKWIRE_TEST_UNITY "Compile the test programs' files in batches" ON)
set(LARKWIRE_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled as one translation unit")
function(larkwire_test_unity target)
  if(LARKWIRE_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${LARKWIRE_TEST_UNITY_BATCH})
  endif()
endfunction()
