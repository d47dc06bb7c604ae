# One short fuzz run from a fresh copy of the seed files, so that a run does
# not start from the inputs an earlier one added to its corpus. The files the
# target writes for each input go to a scratch folder of this run, removed
# afterwards, so no run leaves anything in the system's temporary folder.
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
set(scratch ${CORPUS}_scratch)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(ENV{KELVO_TEST_TMP} ${scratch})
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -max_len=${MAX_LEN} -max_total_time=120 -rss_limit_mb=2048
                        ${CORPUS}
                RESULT_VARIABLE status)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); its crash input is in the working folder")
endif()
