# One test executable per test directory: every *Test.cpp in it is compiled in,
# so adding a test file needs no CMake edit.
include(GoogleTest)

function(mirovia_test_directory name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  target_compile_definitions(${name} PRIVATE
    MIROVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MIROVIA_TEST_TMP="${CMAKE_BINARY_DIR}/TestTmp")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
endfunction()

# A libFuzzer target: built only in fuzzing builds.
function(mirovia_fuzz_target name source)
  if(NOT MIROVIA_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY MIROVIA_FUZZ_TARGETS ${name})
endfunction()
