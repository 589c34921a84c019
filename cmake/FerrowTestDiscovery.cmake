# ferrow_discover_tests(<target>)
# Registers one CTest test per GoogleTest test of <target>, found when ctest
# starts (so a test added to a source needs no reconfigure). Each test is named
# Suite.Test as GoogleTest names it, with the names the tests' name generators
# give their rows and types; the comments GoogleTest appends to a listing
# (the printed parameter or type) are left out, so that no name carries a
# compiler's spelling of a type or a value's bytes.
set(FERROW_ADD_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/FerrowAddTests.cmake)

function(ferrow_discover_tests target)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-tests.cmake")
  string(CONCAT content "include([==[${FERROW_ADD_TESTS_SCRIPT}]==])\n"
         "ferrow_add_tests([==[$<TARGET_FILE:${target}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n")
  file(GENERATE OUTPUT "${ctest_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
