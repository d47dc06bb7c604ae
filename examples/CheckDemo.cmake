# Runs the example and holds its summary to what the simulators and the
# build's KMF file make: every line a user is told to check. The series files
# are read by independent readers (check_demo_files.py) and held to the
# simulated camera's pixels. Then the example is run on a configuration
# folder that does not exist: it names the failed call, its code and name,
# and ends with a failure.
#   cmake -DDEMO=<program> -DOUTPUT=<folder> -DPYTHON=<python3> -DCHECK=<check_demo_files.py>
#         -DKTKMFIO=<libktkmfio.so> [-DPRELOAD=<sanitizer runtime>] -P CheckDemo.cmake
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${DEMO} ${OUTPUT} OUTPUT_VARIABLE summary ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${summary}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example failed (${status})")
endif()
foreach(line
    "INI document [^\n]*/demo.ini: Name=demo Frames=10 Exposure=0.25\n"
    "file map [^\n]*/demo.raw: 8192 bytes, image 2 starts 200 201 202\n"
    "camera: head [^,\n]+, serial number [0-9]+, detector [0-9]+ x [0-9]+ pixels, temperature -?[0-9.]+ C \\(STATUS_TEMP_[A-Z_]+\\)\n"
    "kinetic series: 10 images of [0-9]+ x [0-9]+ pixels acquired, exposure [0-9.e+-]+ s, kinetic cycle [0-9.e+-]+ s \\(GetAcquisitionTimings\\), the last [0-9.]+ s after the start\n"
    "camera shut down; unloaded the camera library\n"
    "saved [^\n]*/series.kmf: [0-9]+ bytes, 10 images read back\n"
    "saved [^\n]*/series.fits: [0-9]+ bytes, 10 images read back\n"
    "saved [^\n]*/series.tif: [0-9]+ bytes, 10 images read back\n"
    "saved [^\n]*/series.edf: [0-9]+ bytes, 10 images read back\n"
    "feature core: camera [^,\n]+, 5 frames of 64 x 4 pixels \\(512 bytes\\) in queued buffers, first pixels( [0-9]+)+\n"
    "KMF file [^\n]*: 3 frames of 32 pixels, last frame starts 3000 3001 3002, user text \"written by the example's build\"\n")
  if(NOT summary MATCHES "${line}")
    message(FATAL_ERROR "no line of the form: ${line}")
  endif()
endforeach()

# The camera sends a frame each kinetic cycle the library answered, on the
# library's time: the tenth frame cannot come before ten cycles have passed.
string(REGEX MATCH "kinetic cycle ([0-9.e+-]+) s \\(GetAcquisitionTimings\\), the last ([0-9.]+) s" paced "${summary}")
execute_process(COMMAND ${PYTHON} -c "import sys; sys.exit(0 if float(sys.argv[2]) >= 10 * float(sys.argv[1]) * 0.99 else 1)"
                        ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ten images came sooner than ten kinetic cycles: ${paced}")
endif()
string(REGEX MATCH "detector ([0-9]+) x ([0-9]+) pixels" detector "${summary}")
set(width ${CMAKE_MATCH_1})
set(height ${CMAKE_MATCH_2})
set(preload "")
if(PRELOAD)
  # The reader library carries the sanitizer that the interpreter lacks.
  set(preload ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
# The library's timings, from the timing program of the configuration folder:
# the exposure and kinetic cycle the example asked for, within the program's
# steps (a microsecond of exposure, a keep-clean of ten microseconds).
string(REGEX MATCH "acquired, exposure ([0-9.e+-]+) s, kinetic cycle ([0-9.e+-]+) s" times "${summary}")
set(exposure ${CMAKE_MATCH_1})
set(cycle ${CMAKE_MATCH_2})
execute_process(COMMAND ${PYTHON} -c "import sys; e, k = map(float, sys.argv[1:]); sys.exit(0 if abs(e - 0.02) <= 5e-6 and abs(k - 0.5) <= 2e-5 else 1)"
                        ${exposure} ${cycle} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the library answered other timings than the series asked for: ${times}")
endif()
execute_process(COMMAND ${preload} ${PYTHON} ${CHECK} ${OUTPUT} ${width} ${height} 10 ${KTKMFIO} ${exposure} ${cycle}
                OUTPUT_VARIABLE read ERROR_VARIABLE read RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the independent readers disagree with the simulated camera's pixels:\n${read}")
endif()

execute_process(COMMAND ${DEMO} ${OUTPUT} ${OUTPUT}/no-such-folder
                OUTPUT_VARIABLE summary ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${summary}${errors}")
if(status EQUAL 0)
  message(FATAL_ERROR "the example succeeded without its configuration folder")
endif()
if(NOT errors MATCHES "Initialize\\(&config\\[0\\]\\) answered 20[0-9][0-9][0-9] STATUS_[A-Z0-9_]+\n")
  message(FATAL_ERROR "the example did not name the failed call, its code and name")
endif()
if(summary MATCHES "kinetic series")
  message(FATAL_ERROR "the example went on after the failed bring-up")
endif()

# The start-up semaphore named for this test goes with it.
if(DEFINED ENV{KELVO_SEMAPHORE_NAME})
  file(REMOVE "/dev/shm/sem.$ENV{KELVO_SEMAPHORE_NAME}")
endif()

# Passed: the example's files and its log go too (a failure above leaves them
# to look at; KELVO_TEST_KEEP=1 keeps them always).
if("$ENV{KELVO_TEST_KEEP}" STREQUAL "" OR "$ENV{KELVO_TEST_KEEP}" STREQUAL "0")
  file(REMOVE_RECURSE ${OUTPUT})
  if(DEFINED ENV{KELVO_LOG_FILE})
    file(REMOVE "$ENV{KELVO_LOG_FILE}")
  endif()
endif()
