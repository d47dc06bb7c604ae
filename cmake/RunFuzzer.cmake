# One short fuzz run from a fresh copy of the seed files, so that a run does
# not start from the inputs an earlier one added to its corpus.
#
#   cmake -DFUZZER=<program> -DSEEDS=<folder> -DCORPUS=<folder> -DRUNS=<n>
#         -DMAX_LEN=<bytes> -P RunFuzzer.cmake
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
file(GLOB seeds ${SEEDS}/*)
if(NOT seeds)
  message(FATAL_ERROR "no seed files in ${SEEDS}")
endif()
file(COPY ${seeds} DESTINATION ${CORPUS})
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -max_len=${MAX_LEN} -max_total_time=120 -rss_limit_mb=2048
                        ${CORPUS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); its crash input is in the working folder")
endif()
