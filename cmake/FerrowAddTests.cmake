# Run by ctest when it starts (see FerrowTestDiscovery.cmake): lists the tests
# of a GoogleTest program and adds each as a CTest test.

# ferrow_add_tests(<program> <working directory>)
macro(ferrow_add_tests program directory)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "test program ${program} is not built")
  endif()
  execute_process(COMMAND "${program}" --gtest_list_tests WORKING_DIRECTORY "${directory}" TIMEOUT 60
                  OUTPUT_VARIABLE _ferrow_listing ERROR_VARIABLE _ferrow_errors RESULT_VARIABLE _ferrow_result)
  if(NOT _ferrow_result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${_ferrow_result}):\n${_ferrow_listing}${_ferrow_errors}")
  endif()
  # The comments first (they may hold any character), then one line each.
  string(REGEX REPLACE " +#[^\n]*" "" _ferrow_listing "${_ferrow_listing}")
  string(REPLACE ";" "\\;" _ferrow_listing "${_ferrow_listing}")
  string(REPLACE "\n" ";" _ferrow_lines "${_ferrow_listing}")
  set(_ferrow_suite "")
  foreach(_ferrow_line IN LISTS _ferrow_lines)
    if(_ferrow_line MATCHES "^([^ ]+)\\.$")
      set(_ferrow_suite "${CMAKE_MATCH_1}")
    elseif(_ferrow_line MATCHES "^  ([^ ]+)$" AND NOT _ferrow_suite STREQUAL "")
      set(_ferrow_name "${_ferrow_suite}.${CMAKE_MATCH_1}")
      add_test("${_ferrow_name}" "${program}" "--gtest_filter=${_ferrow_name}" --gtest_also_run_disabled_tests)
      set_tests_properties("${_ferrow_name}" PROPERTIES WORKING_DIRECTORY "${directory}"
                                                        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
  endforeach()
endmacro()
