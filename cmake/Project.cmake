# Shared build helpers.

# Adds every direct subfolder that has a CMakeLists.txt, in name order, so
# test areas can be added without touching their parent's list. Product
# folders list their subfolders explicitly, in layer order.
function(kv_add_subdirs)
  file(GLOB lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(entry IN LISTS lists)
    get_filename_component(child ${entry} DIRECTORY)
    add_subdirectory(${child})
  endforeach()
endfunction()

# kv_add_gtest(NAME name SOURCES ... [LIBS ...])
# One GoogleTest executable per area, registered test by test with CTest.
# Tests know where the build put the programs and where the sources are.
function(kv_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
               ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
