# Fails unless LIBRARY defines exactly the 17 KTKMF_ calls as dynamic symbols
# and needs no other library of the system.
execute_process(COMMAND ${READELF} --dyn-syms -W ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # Defined global symbols: a section index, not UND.
  if(line MATCHES "(GLOBAL|WEAK) +DEFAULT +[0-9]+ +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_2})
  endif()
endforeach()
list(SORT exported)
set(expected KTKMF_CloseFile KTKMF_GetAllFrames KTKMF_GetDataStartBytePosition KTKMF_GetFrame
    KTKMF_GetFrameSize KTKMF_GetNumberFrames KTKMF_GetNumberSubImages KTKMF_GetPixelCalibration
    KTKMF_GetPropertyType KTKMF_GetPropertyValue KTKMF_GetStructureVersion KTKMF_GetSubImageInfo
    KTKMF_IsDataSourcePresent KTKMF_IsLoaded KTKMF_ReadFromByteArray KTKMF_ReadFromFile
    KTKMF_SetFileAccessMode)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${READELF} -d -W ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "lib(kelvo|corvellacif|ktcore|i2clink)")
  message(FATAL_ERROR "libktkmfio needs another deliverable:\n${dynamic}")
endif()
message(STATUS "17 KTKMF_ exports, no other deliverable needed")
