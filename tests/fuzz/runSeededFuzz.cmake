# Copies SEEDS into a corpus of its own and runs the fuzzer on it: FUZZ_RUNS
# inputs from a fixed seed, so that every run of the suite tries the same
# inputs (a longer search by hand takes another -seed), cut off after FUZZ_SECONDS.
# Variables: FUZZER, WORK (a folder of its own), SEEDS, FUZZ_RUNS, FUZZ_SECONDS.
set(corpus ${WORK}/corpus)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SEEDS}/ DESTINATION ${corpus})
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${FUZZ_RUNS} -max_total_time=${FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
          -max_len=16384 -print_final_stats=1 ${corpus}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The fuzzer found a failing input (see crash-* in ${WORK}).")
endif()
