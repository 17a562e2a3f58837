# Replays each fuzzer's saved corpus through its entry point with a plain
# driver: built by the normal compiler, run by ctest with the tests.
include(${CMAKE_CURRENT_LIST_DIR}/fuzzers.cmake)
foreach(fuzzer IN LISTS textrecord_fuzzers)
  add_executable(${fuzzer}_replay ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp ${${fuzzer}_sources})
  target_include_directories(${fuzzer}_replay PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${fuzzer}_replay PRIVATE ${${fuzzer}_libraries} textrecord::textrecord
    textrecord_internals textrecord_warnings)
  add_test(NAME ${fuzzer}_replay
    COMMAND ${fuzzer}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${fuzzer})
endforeach()
