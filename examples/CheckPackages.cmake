# Installs the libraries into a fresh prefix, then builds a program of one's
# own against that prefix and against the build folder, both ways a user
# would: compiled with the flags pkg-config gives, and as a CMake project
# that finds the packages. Linking is the check; running is the example's.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -DSOURCE=<examples/consumer>
#         -DCXX=<compiler> -DPKG_CONFIG=<pkg-config> -DGENERATOR=<generator> -P CheckPackages.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(header kelvo.h kelvostatus.h ktkmfio.h ktcore.h ktcoreapi.h KelvoThread.h i2clink.h)
  if(NOT EXISTS ${WORK}/prefix/include/kelvo/${header})
    message(FATAL_ERROR "${header} was not installed")
  endif()
endforeach()

foreach(prefix ${WORK}/prefix ${BUILD})
  string(MD5 tag "${prefix}")
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kelvo ktkmfio ktcore i2clink
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no libraries in ${prefix}/lib/pkgconfig")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CXX} -std=c++17 ${SOURCE}/consumer.cpp ${SOURCE}/adapter.cpp ${flags} -o ${WORK}/consumer_${tag}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the program does not build with pkg-config's flags for ${prefix}")
  endif()

  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/cmake_${tag} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/cmake_${tag} OUTPUT_QUIET RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the CMake project does not build against the packages in ${prefix}")
  endif()
  message(STATUS "built against ${prefix} with pkg-config and with the CMake packages")
endforeach()

# Passed: the installed copy and the programs built against it go (a failure
# above leaves them to look at; KELVO_TEST_KEEP=1 keeps them always).
if("$ENV{KELVO_TEST_KEEP}" STREQUAL "" OR "$ENV{KELVO_TEST_KEEP}" STREQUAL "0")
  file(REMOVE_RECURSE ${WORK})
endif()
