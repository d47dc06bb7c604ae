# Fails when a source file of the exported calls reaches a slot's controller
# by naming the slot array itself instead of the call frame's controller step
# (camera/frame/CallFrame.h), which looks the controller up under globalMutex
# and refuses one whose slot was shut down since the call's checks.
#
#   cmake -DDIR=<folder> [-DALLOW=<path>;...] -P CheckControllerAccess.cmake
#
# Every .h, .hpp, .c and .cpp file below DIR is read, comments included (an
# example in a comment gets copied). ALLOW lists the files and folders,
# relative to DIR, that may name the array: the frame's own look-up, and the
# tests, whose set-up installs controllers in the slots and tears them down
# as a shut-down does.
if(NOT DEFINED DIR)
  message(FATAL_ERROR "CheckControllerAccess.cmake needs -DDIR=...")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR}
     ${DIR}/*.h ${DIR}/*.hpp ${DIR}/*.c ${DIR}/*.cpp)
list(SORT files)
set(found "")
set(read 0)
foreach(file IN LISTS files)
  set(allowed FALSE)
  foreach(path IN LISTS ALLOW)
    if(file STREQUAL path OR file MATCHES "^${path}/")
      set(allowed TRUE)
    endif()
  endforeach()
  if(allowed)
    continue()
  endif()
  math(EXPR read "${read} + 1")
  file(STRINGS ${DIR}/${file} hits REGEX "microProcessor[ \t]*\\[")
  foreach(hit IN LISTS hits)
    string(STRIP "${hit}" hit)
    string(APPEND found "  ${file}: ${hit}\n")
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "${DIR} names the controller array microProcessor directly; reach the controller "
                      "through the call frame's controller step (ActOnController, CheckController):\n${found}")
endif()
message(STATUS "${DIR}: none of ${read} files reaches the controller past the call frame")
