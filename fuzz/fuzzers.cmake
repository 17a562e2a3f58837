# The fuzzers and their sources, shared by the libFuzzer build (fuzz/) and
# the replay build that runs the saved corpora with the tests.
set(textrecord_fuzzers free_read_fuzzer fixed_write_fuzzer flipstd_fuzzer cellseries_fuzzer
  waveplot_fuzzer)
set(free_read_fuzzer_sources
  ${CMAKE_CURRENT_LIST_DIR}/free_read_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/memory_platform.cpp)
set(fixed_write_fuzzer_sources ${CMAKE_CURRENT_LIST_DIR}/fixed_write_fuzzer.cpp)
# The programs' steps come from their libraries (see *_program.cpp).
set(flipstd_fuzzer_sources
  ${CMAKE_CURRENT_LIST_DIR}/flipstd_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/flipstd_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_platform.cpp)
set(cellseries_fuzzer_sources
  ${CMAKE_CURRENT_LIST_DIR}/cellseries_fuzzer.cpp ${CMAKE_CURRENT_LIST_DIR}/cellseries_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_platform.cpp)
set(flipstd_fuzzer_libraries flipstd_program)
set(cellseries_fuzzer_libraries cellseries_program)
# waveplot's line reading and drawing, in process (no unit is used).
set(waveplot_fuzzer_sources ${CMAKE_CURRENT_LIST_DIR}/waveplot_fuzzer.cpp)
set(waveplot_fuzzer_libraries waveplot_program)
