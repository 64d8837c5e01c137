# koru_module(<name> DEPS <libs...>)
#
# Builds the folder's *.cpp files (all but *_test.cpp and *_fuzz.cpp) into
# the static library koru_<name>, and its *_test.cpp files into the test
# binary <name>_tests, registered with CTest. New files are picked up on the
# next build without editing CMake.
function(koru_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(src ${all_sources})
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(NOT src MATCHES "(_fuzz|_bench|/main)\\.cpp$")
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(lib_sources)
    add_library(koru_${name} STATIC ${lib_sources})
    target_include_directories(koru_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(koru_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(koru_${name} INTERFACE)
    target_include_directories(koru_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(koru_${name} INTERFACE ${ARG_DEPS})
  endif()
  if(KORU_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE koru_${name} ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gtest_main)
    add_test(NAME ${name}_tests COMMAND ${name}_tests
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
