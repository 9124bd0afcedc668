# Runs one fuzzer for SECONDS on a scratch copy of the seeds in SEEDS, from a
# fixed seed so that a CI run retraces the same inputs.
# Inputs that crash it are kept in WORK as crash-*, leak-*, timeout-* files.
#   cmake -DFUZZER=... -DSEEDS=... -DWORK=... -DSECONDS=... [-DOPTIONS=a;b] -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)

execute_process(
  COMMAND ${FUZZER} -seed=1 -max_total_time=${SECONDS} -print_final_stats=1
    -artifact_prefix=${WORK}/ ${OPTIONS} ${WORK}/corpus
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*)
  message(FATAL_ERROR "${FUZZER} failed (${result}); reproduce with: ${FUZZER} ${found}")
endif()
