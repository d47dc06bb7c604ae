# Shows that the camera library check of the configure step fails: configures
# small projects that use kelvo_check_camera_parts of cmake/Kelvo.cmake over
# their camera/ folder, one clean (every archive a part of the library or
# marked test-only, an archive of another folder left alone) and planted
# ones with an archive that is neither and with a subsystem of the folder
# that goes into such an archive made outside it, and expects the clean one
# to pass and each planted one to fail naming that archive.
#
#   cmake -DKELVO_CMAKE=<cmake/Kelvo.cmake> -DWORK=<folder> -P CameraPartsPlanted.cmake
foreach(var KELVO_CMAKE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CameraPartsPlanted.cmake needs -D${var}=...")
  endif()
endforeach()

function(configure_planted name archives expected)
  set(dir ${WORK}/camera_parts_${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/src/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.16)\n"
    "project(planted C)\n"
    "include(${KELVO_CMAKE})\n"
    "add_subdirectory(other)\n"
    "add_subdirectory(camera)\n"
    "kelvo_check_camera_parts(\${CMAKE_SOURCE_DIR}/camera)\n")
  file(WRITE ${dir}/src/camera/part.c "int planted_part(void) { return 0; }\n")
  file(WRITE ${dir}/src/other/other.c "int planted_other(void) { return 0; }\n")
  file(WRITE ${dir}/src/other/CMakeLists.txt "kelvo_subsystem(other SOURCES other.c)\n")
  file(WRITE ${dir}/src/camera/CMakeLists.txt
    "kelvo_subsystem(part SOURCES part.c)\n"
    "kelvo_camera_part(kelvo_part)\n"
    "add_library(kelvo_doubles STATIC part.c)\n"
    "kelvo_test_only(kelvo_doubles)\n"
    "${archives}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${dir})
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: the clean project failed the camera library check:\n${err}")
    endif()
  elseif(status EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${name}: expected a failure saying \"${expected}\", got status ${status}:\n${err}")
  endif()
endfunction()

configure_planted(clean "kelvo_subsystem(second SOURCES part.c)\nkelvo_camera_part(kelvo_second)" "")
configure_planted(joined "kelvo_subsystem(joined ARCHIVE kelvo_other SOURCES part.c)"
  "kelvo_other \\(camera\\) is neither a part of the camera library")
configure_planted(outside "kelvo_subsystem(loose SOURCES part.c)"
  "kelvo_loose \\(camera\\) is neither a part of the camera library")
