# Compiles compile_fail_test.cpp once per case and checks the compiler's answer:
# "fine" must compile, every other case must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> [-DWORK_DIR=<scratch>] -P compile_fail_test.cmake
# With WORK_DIR, the headers the file starts with (its #include lines before any code, which
# no case changes) are precompiled there once, so each case parses only its own lines.
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/larkwire/test/compile_fail_test.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/larkwire/include" "-I${SOURCE_DIR}/larkwire/src")
set(prefix "")
if(WORK_DIR)
  file(STRINGS "${test_source}" lines)
  set(header "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include ")
      string(APPEND header "${line}\n")
    elseif(line MATCHES "^[a-z]")
      break()
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(WRITE "${WORK_DIR}/compile_fail_headers.hpp" "${header}")
  file(REMOVE "${WORK_DIR}/compile_fail_headers.hpp.gch")
  execute_process(
    COMMAND "${CXX}" ${flags} -x c++-header "${WORK_DIR}/compile_fail_headers.hpp"
            -o "${WORK_DIR}/compile_fail_headers.hpp.gch"
    RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the headers of compile_fail_test.cpp do not compile:\n${diagnostics}")
  endif()
  set(prefix -Winvalid-pch -include "${WORK_DIR}/compile_fail_headers.hpp")
endif()
set(cases
  "fine|"
  "encodable_from_text|Encodable holds a record of the library"
  "markup_from_text|a reply markup holds an InlineKeyboardMarkup, ReplyKeyboardMarkup, ReplyKeyboardRemove or ForceReply: write cfg.ReplyMarkup = NewInlineKeyboardMarkup("
  "markup_from_row|a reply markup holds an InlineKeyboardMarkup"
  "markup_of_another_record|a reply markup holds an InlineKeyboardMarkup"
  "edit_markup_from_buttons|a reply markup holds an InlineKeyboardMarkup"
  "channel_from_poller|is private within this context"
  "generated_markup_from_text|a reply markup holds an InlineKeyboardMarkup"
  "from_json_into_int|FromJSON reads a record the service sends"
  "from_json_into_written_record|FromJSON reads a record the service sends"
  "from_json_into_own_written_record|FromJSON reads a record the service sends"
  "to_json_of_text|ToJSON writes a record of the library"
  "debug_string_of_int|DebugString renders a record of the library"
  "table_empty_key|record table: a field has an empty JSON key"
  "table_non_ascii_key|record table: a JSON key holds a byte beyond ASCII"
  "table_repeated_key|record table: a JSON key is listed twice"
  "table_omit_record_by_value|record table: LARKWIRE_OPTIONAL or LARKWIRE_QUIET on a member with no absent"
  "table_quiet_record_by_value|record table: LARKWIRE_OPTIONAL or LARKWIRE_QUIET on a member with no absent"
  "table_omit_codec_without_absent|record table: LARKWIRE_OPTIONAL or LARKWIRE_QUIET on a member with no absent"
  "table_out_of_order|record table: members out of declaration order"
  "table_alias_of_unlisted|record table: members out of declaration order, or an alias of no listed member"
  "table_raw_not_text|record table: LARKWIRE_RAW on a member that is not a std::string"
  "table_not_standard_layout|record table: test::Probe is not standard-layout"
  "keep_unknown_not_text|record table: LARKWIRE_KEEP_UNKNOWN on a member that is not a std::string"
  "member_of_no_kind|no record machinery for this member type"
  "member_list_of_flags|record members hold no list of booleans"
  "registered_with_another_use|test::Probe is registered with another use than its kRecordUse"
  "union_unknown_not_first|union: UnknownMember must be its first alternative")

include("${SOURCE_DIR}/cmake/compile-cases.cmake")
larkwire_check_compile_cases()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
