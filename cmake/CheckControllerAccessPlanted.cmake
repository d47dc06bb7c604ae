# Runs CheckControllerAccess.cmake on a folder of planted files: it must pass
# while only the allowed files name the controller array, and fail, naming
# the file, for each planted file that does (at the top, in a subfolder, with
# a space before the bracket). The folder is removed afterwards.
#
#   cmake -DWORK=<scratch folder> -P CheckControllerAccessPlanted.cmake
if(NOT DEFINED WORK)
  message(FATAL_ERROR "CheckControllerAccessPlanted.cmake needs -DWORK=...")
endif()
set(check ${CMAKE_CURRENT_LIST_DIR}/CheckControllerAccess.cmake)

function(run_check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIR=${WORK} "-DALLOW=CallFrame.cpp;tests" -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}${errors}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/CallFrame.cpp "Micro* m = microProcessor[mSlot];\n")
file(WRITE ${WORK}/tests/SlotSetUp.cpp "microProcessor[2] = &micro;\n")
file(WRITE ${WORK}/Clean.cpp "call.ActOnController([&](Micro& micro) { return micro.GetX(); });\n")
set(failures "")
run_check(result text)
if(NOT result EQUAL 0)
  string(APPEND failures "the allowed files alone were refused:\n${text}\n")
endif()

# Each planted file: its name, then the line that names the array. (The
# lines hold brackets, which a CMake list does not split at, so the three
# are given one by one.)
function(plant name line)
  file(WRITE ${WORK}/${name} "int a;\n${line}\n")
  run_check(result text)
  if(result EQUAL 0)
    set(failures "${failures}planted ${name} passed:\n${text}\n" PARENT_SCOPE)
  elseif(NOT text MATCHES "${name}")
    set(failures "${failures}planted ${name} failed without naming it:\n${text}\n" PARENT_SCOPE)
  endif()
  file(REMOVE ${WORK}/${name})
endfunction()
plant(Planted.cpp "  return microProcessor[PCICardNum]->GetX();")
plant(sub/Nested.h "// e.g. microProcessor[slot]->Reset();")
plant(Spaced.cpp "Micro& m = *microProcessor [slot];")

file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the controller access check refuses every planted file and passes the allowed ones")
