# Coverage-guided fuzzing with libFuzzer. The targets need clang (with
# compiler-rt's libFuzzer), whatever compiler builds the rest, so they are
# built apart, as a second build of this project in fuzz/ of the build folder,
# and only when such a clang is there. ctest runs each target for a few
# seconds over its seeds and its regression cases.
find_program(VELINDE_CLANGXX NAMES clang++-14 clang++)
set(VELINDE_FUZZ_READY OFF)
if(VELINDE_CLANGXX)
  set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe_dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
  execute_process(COMMAND ${VELINDE_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
                  WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(VELINDE_FUZZ_READY ON)
  endif()
endif()

# A build that is itself sanitized runs the ordinary tests; the fuzz targets
# are sanitized in every build and need running once.
if(NOT VELINDE_FUZZ_READY)
  message(STATUS "No clang with libFuzzer: the fuzz targets are not built")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(STATUS "A sanitized build: the fuzz targets run in the ordinary build")
else()
  include(ExternalProject)
  set(fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  ExternalProject_Add(velinde_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VELINDE_CLANGXX}
               -DCMAKE_BUILD_TYPE=Fuzz
               "-DCMAKE_CXX_FLAGS_FUZZ=-O1 -gline-tables-only"
               "-DCMAKE_CXX_FLAGS=${fuzz_flags}"
               -DVELINDE_FUZZ_BUILD=ON -DVELINDE_TESTS=OFF -DVELINDE_BENCH=OFF
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  # In ctest each target runs a fixed sequence of inputs (a fixed seed and a
  # bounded count, within 12 seconds), so that a red run points at a change
  # and can be repeated; finding new inputs is the long runs' job, by hand.
  set(fuzz_runs_workbook 200)
  set(fuzz_runs_phrases 1000)
  set(fuzz_runs_settings 1000)
  set(fuzz_runs_reply 20000)
  foreach(target workbook phrases settings reply)
    add_test(NAME Fuzz.${target}
             COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run_fuzz.sh ${CMAKE_BINARY_DIR}/fuzz/fuzz/fuzz_${target} 12
                     ${CMAKE_SOURCE_DIR}/fuzz/seeds/${target} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${target}
                     -seed=1 -runs=${fuzz_runs_${target}})
    set_tests_properties(Fuzz.${target} PROPERTIES TIMEOUT 120)
  endforeach()
  # Qt is built without frame pointers, so only the slow unwinder reaches the
  # Qt function that a suppressed leak is known by.
  set_tests_properties(Fuzz.reply PROPERTIES ENVIRONMENT "ASAN_OPTIONS=fast_unwind_on_malloc=0")
endif()
