# veldorax_unit_tests(NAME SOURCES... LIBRARIES libs...): one GoogleTest binary for the
# tests beside a library's code. Does nothing when the tests are not built.
function(veldorax_unit_tests name)
  if(NOT VELDORAX_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
