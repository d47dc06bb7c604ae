# Runs the example and holds its summary to what the simulators and the
# build's KMF file make: every line a user is told to check.
#   cmake -DDEMO=<program> -DOUTPUT=<folder> -P CheckDemo.cmake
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
    "unloaded the camera library\n"
    "feature core: camera [^,\n]+, 5 frames of 64 x 4 pixels \\(512 bytes\\) in queued buffers, first pixels( [0-9]+)+\n"
    "KMF file [^\n]*: 3 frames of 32 pixels, last frame starts 3000 3001 3002, user text \"written by the example's build\"\n")
  if(NOT summary MATCHES "${line}")
    message(FATAL_ERROR "no line of the form: ${line}")
  endif()
endforeach()
