# Shows that the layer check fails: configures small projects that use
# kelvo_check_layers of cmake/Kelvo.cmake, one clean (a higher layer links a
# lower one and takes its include folder), and planted ones with an upward
# link of an archive and of a subsystem's objects, a target other than its
# archive linking a subsystem's objects, a layer name used twice, an upward
# include folder, and a test-only include folder on an archive and on a
# benchmark, and expects the clean one to pass and each planted one to fail
# with its message. Each layer's archive is a subsystem (kelvo_subsystem)
# defined in a folder of its own (low/, high/), beside the benchmark's
# folder (bench/).
#
#   cmake -DKELVO_CMAKE=<cmake/Kelvo.cmake> -DWORK=<folder> -P LayerCheckPlanted.cmake
foreach(var KELVO_CMAKE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "LayerCheckPlanted.cmake needs -D${var}=...")
  endif()
endforeach()

function(configure_planted name layers link expected)
  set(dir ${WORK}/layer_check_${name})
  string(REPLACE "|" ";" layers "${layers}")
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/src/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.16)\n"
    "project(planted C)\n"
    "include(${KELVO_CMAKE})\n"
    "add_subdirectory(low)\n"
    "add_subdirectory(high)\n"
    "add_subdirectory(bench)\n"
    "${link}\n"
    "kelvo_check_layers(\"${layers}\")\n")
  foreach(part low high)
    file(WRITE ${dir}/src/${part}/${part}.c "int planted_${part}(void) { return 0; }\n")
    file(WRITE ${dir}/src/${part}/CMakeLists.txt "kelvo_subsystem(${part} SOURCES ${part}.c)\n")
  endforeach()
  file(WRITE ${dir}/src/bench/CMakeLists.txt "add_library(bench_reader INTERFACE)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${dir})
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: the clean project failed the layer check:\n${err}")
    endif()
  elseif(status EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${name}: expected a failure saying \"${expected}\", got status ${status}:\n${err}")
  endif()
endfunction()

configure_planted(clean "low: kelvo_low|high: kelvo_high"
  "target_link_libraries(kelvo_high INTERFACE kelvo_low)" "")
configure_planted(upward "low: kelvo_low|high: kelvo_high"
  "target_link_libraries(kelvo_low INTERFACE kelvo_high)" "kelvo_low \\(low\\) links kelvo_high \\(high\\), a higher layer")
configure_planted(subsystem_upward "low: kelvo_low|high: kelvo_high"
  "target_link_libraries(kelvo_low_objects PRIVATE kelvo_high)"
  "kelvo_low_objects \\(low\\) links kelvo_high \\(high\\), a higher layer")
configure_planted(subsystem_objects "low: kelvo_low|high: kelvo_high"
  "target_link_libraries(kelvo_high PUBLIC kelvo_low_objects)"
  "kelvo_high links kelvo_low_objects, the objects of a subsystem: link its archive kelvo_low")
configure_planted(repeated "low: kelvo_low|low: kelvo_high"
  "target_link_libraries(kelvo_high INTERFACE kelvo_low)" "the layer name low is used twice")
configure_planted(include_clean "low: kelvo_low|high: kelvo_high"
  "target_include_directories(kelvo_high INTERFACE \${CMAKE_SOURCE_DIR}/low)" "")
configure_planted(include_upward "low: kelvo_low|high: kelvo_high"
  "target_include_directories(kelvo_low INTERFACE \${CMAKE_SOURCE_DIR}/high)"
  "kelvo_low \\(low\\) takes the include folder high \\(high\\), a higher layer")
configure_planted(include_tests "low: kelvo_low|high: kelvo_high"
  "target_include_directories(kelvo_high INTERFACE \${CMAKE_SOURCE_DIR}/low/tests)"
  "kelvo_high takes the include folder low/tests, which only tests may")
configure_planted(include_bench "low: kelvo_low|high: kelvo_high"
  "target_include_directories(bench_reader INTERFACE \${CMAKE_SOURCE_DIR}/camera/testdoubles)"
  "bench_reader takes the include folder camera/testdoubles, which only tests may")
