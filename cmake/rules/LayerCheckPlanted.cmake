# Shows that the layer check fails: configures three small projects that use
# kelvo_check_layers of cmake/Kelvo.cmake, one clean (a higher layer links a
# lower one), one with an upward link and one with a layer name used twice,
# and expects the clean one to pass and each planted one to fail with its
# message.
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
    "project(planted NONE)\n"
    "include(${KELVO_CMAKE})\n"
    "add_library(kelvo_low INTERFACE)\n"
    "add_library(kelvo_high INTERFACE)\n"
    "${link}\n"
    "kelvo_check_layers(\"${layers}\")\n")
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
configure_planted(repeated "low: kelvo_low|low: kelvo_high"
  "target_link_libraries(kelvo_high INTERFACE kelvo_low)" "the layer name low is used twice")
