# ctest "help.all": every program the build makes, and every script, answers -h and --help
# with a usage line on standard output and exit status 0, before it asks for a setting or
# touches the network. Test programs (GoogleTest binaries and the helpers of test
# directories) and the libFuzzer targets are left out: their flags are their frameworks'; so
# are programs built from the README's text (property LARKWIRE_README_TEXT), which stay as
# short as the README shows them.
function(larkwire_collect_programs dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source ${target} SOURCE_DIR)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(readme_text ${target} LARKWIRE_README_TEXT)
    if(type STREQUAL "EXECUTABLE" AND NOT source MATCHES "/(test|fuzz)$" AND NOT "${links}" MATCHES "GTest::"
       AND NOT readme_text)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    larkwire_collect_programs(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

larkwire_collect_programs(${PROJECT_SOURCE_DIR} larkwire_programs)
set(larkwire_help_list "")
foreach(program IN LISTS larkwire_programs)
  string(APPEND larkwire_help_list "$<TARGET_FILE:${program}>\n")
endforeach()
foreach(script bench bench-plot fuzz generate-api make-samples rehearse-upgrade run-scenarios scan-secrets setup test)
  string(APPEND larkwire_help_list "${PROJECT_SOURCE_DIR}/scripts/${script}\n")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/help-programs.txt CONTENT "${larkwire_help_list}")
add_test(NAME help.all COMMAND ${CMAKE_COMMAND} -DLIST=${PROJECT_BINARY_DIR}/help-programs.txt
                               -P ${PROJECT_SOURCE_DIR}/cmake/help-test.cmake)
set_tests_properties(help.all PROPERTIES LABELS help TIMEOUT 120)
