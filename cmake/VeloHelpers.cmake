# Tests read and write user settings (velo's relays file, Qt settings) in a
# folder of the build, never in the home of whoever runs them.
set(VELO_TEST_CONFIG_HOME ${CMAKE_BINARY_DIR}/test-config)

# velo_add_test(NAME <name> SOURCES <src...> [LIBS <lib...>] [LABELS <label...>] [TIMEOUT <s>])
# One GoogleTest executable = one ctest test. Labels: unit (no network, runs
# in every build), lab (needs root and network namespaces), threads (also run
# under ThreadSanitizer), systemd (needs a container with a real systemd).
function(velo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "XDG_CONFIG_HOME=${VELO_TEST_CONFIG_HOME}")
  foreach(label ${T_LABELS})
    velo_label_target(${label} ${T_NAME})
  endforeach()
endfunction()

# velo_tests_<label> builds every test executable of that label (the thread
# sanitizer build builds velo_tests_threads only).
function(velo_label_target label target)
  if(NOT TARGET velo_tests_${label})
    add_custom_target(velo_tests_${label})
  endif()
  add_dependencies(velo_tests_${label} ${target})
endfunction()

# velo_add_fuzzer(NAME <name> SOURCES <src...> [LIBS <lib...>] [DICT <dict>])
# The source defines LLVMFuzzerTestOneInput. Its seed corpus is
# tests/fuzz/corpus/<name>, its kept crash inputs tests/fuzz/regressions/<name>,
# its optional dictionary tests/fuzz/dict/<dict>.dict (tests/fuzz/README).
# With VELO_FUZZ (every object of that build is instrumented for coverage) it
# becomes a libFuzzer binary run for a bounded time over its seed corpus
# (label fuzz), and scripts/fuzz finds it through
# <build>/fuzz-targets/<name>; in every other build it is linked with a
# replay driver that feeds it the seed corpus and the kept crash inputs
# (label unit).
set(VELO_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the test suite")
function(velo_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;DICT" "SOURCES;LIBS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME})
  set(regressions ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${F_NAME})
  set(dict "")
  if(F_DICT)
    set(dict ${PROJECT_SOURCE_DIR}/tests/fuzz/dict/${F_DICT}.dict)
  endif()
  if(VELO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run-fuzzer
                     $<TARGET_FILE:${F_NAME}> ${VELO_FUZZ_SECONDS} ${corpus} ${regressions} ${dict})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
    velo_label_target(fuzz ${F_NAME})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${F_NAME}
         CONTENT "bin=$<TARGET_FILE:${F_NAME}>\ncorpus=${corpus}\nregressions=${regressions}\ndict=${dict}\n")
  else()
    add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${corpus} ${regressions})
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()

# velo_add_lab_test(NAME <name> SOURCES <src...> [LIBS <lib...>] [DEVICES n]
#                   [SECOND_LAN] [DEVICES2 n] [RELAY_HOSTS] [LABELS <label...>] [TIMEOUT s])
# A GoogleTest executable that runs inside a lab of its own (lab/run-test):
# the PC namespace, a LAN with n device addresses (default 1) and optionally a
# second LAN. It links the lab kit and finds the simulator through VELO_DEVSIM.
# Without root or namespaces the test reports itself skipped.
function(velo_add_lab_test)
  cmake_parse_arguments(T "SECOND_LAN;RELAY_HOSTS" "NAME;DEVICES;DEVICES2;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} labkit GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_dependencies(${T_NAME} velo-devsim)
  if(NOT T_DEVICES)
    set(T_DEVICES 1)
  endif()
  set(lab_args --devices ${T_DEVICES})
  if(T_SECOND_LAN OR T_DEVICES2)
    list(APPEND lab_args --second-lan)
  endif()
  if(T_DEVICES2)
    list(APPEND lab_args --devices2 ${T_DEVICES2})
  endif()
  if(T_RELAY_HOSTS)
    list(APPEND lab_args --second-lan --relay-hosts)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels lab ${T_LABELS})
  add_test(NAME ${T_NAME}
           COMMAND ${PROJECT_SOURCE_DIR}/lab/run-test ${lab_args}
                   --devsim $<TARGET_FILE:velo-devsim> -- $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
                       SKIP_RETURN_CODE 77 ENVIRONMENT "XDG_CONFIG_HOME=${VELO_TEST_CONFIG_HOME}")
  foreach(label ${labels})
    velo_label_target(${label} ${T_NAME})
  endforeach()
endfunction()
