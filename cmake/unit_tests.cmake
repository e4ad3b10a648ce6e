# veldorax_unit_tests(NAME SOURCES... LIBRARIES libs...): one GoogleTest binary for the
# tests beside a library's code. Does nothing when the tests are not built.
function(veldorax_unit_tests name)
  if(NOT VELDORAX_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  veldorax_test_sources(${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  # Labelled with the binary's name, so that tools/mutants can run one binary's tests first.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${name})
endfunction()

# veldorax_test_sources(SOURCES...): notes test sources of a binary that is not made by
# veldorax_unit_tests, so that veldorax_check_test_sources finds them.
function(veldorax_test_sources)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VELDORAX_TEST_SOURCES ${path})
  endforeach()
endfunction()

# Stops the configuration when a *_test.cc of the tree is in no test binary: the sources are
# listed by hand, and a test file that nothing builds would pass unseen.
function(veldorax_check_test_sources)
  if(NOT VELDORAX_TESTS)
    return()
  endif()
  get_property(built GLOBAL PROPERTY VELDORAX_TEST_SOURCES)
  file(GLOB_RECURSE present ${PROJECT_SOURCE_DIR}/console_layer/*_test.cc
       ${PROJECT_SOURCE_DIR}/command_line/*_test.cc
       ${PROJECT_SOURCE_DIR}/estimator/*_test.cc ${PROJECT_SOURCE_DIR}/tests/*_test.cc)
  foreach(source ${present})
    if(NOT source IN_LIST built)
      message(FATAL_ERROR "${source} is in no test binary: list it in its CMakeLists.txt")
    endif()
  endforeach()
endfunction()
