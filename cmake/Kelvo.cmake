# Helpers shared by every folder of the build.

# kelvo_subsystem(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A static, position-independent library kelvo_<name>; the shared libraries are
# assembled from these, and tests link them directly to reach internals.
function(kelvo_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(kelvo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(kelvo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kelvo_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kelvo_test(<name> SOURCES ... [LIBS ...] [SERIAL])
# A GoogleTest executable whose cases CTest runs one by one (in parallel unless
# SERIAL: tests that share a process-wide resource they cannot rename).
function(kelvo_test name)
  if(NOT KELVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(props ENVIRONMENT "KELVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# kelvo_bench(<name> SOURCES ... [LIBS ...])
function(kelvo_bench name)
  if(NOT KELVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kelvo_shared_library(<target> OUTPUT_NAME <name> VERSION_SCRIPT <file> SUBSYSTEMS ... [SOURCES ...] [LIBS ...])
# Assembles a deliverable from subsystem archives. Every object of the archives
# goes in; only symbols with default visibility that the version script names
# are exported.
function(kelvo_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;VERSION_SCRIPT" "SUBSYSTEMS;SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # Subsystems link each other (everything links the utility library), so an
  # archive shows up again among the dependencies after this block; it must
  # not be whole there too, or its objects would be linked twice.
  target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${ARG_SUBSYSTEMS} "-Wl,--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${ARG_VERSION_SCRIPT}" "-Wl,--no-undefined")
endfunction()

# kelvo_camera_part(<target> ...): the archives that make up libkelvo.
function(kelvo_camera_part)
  set_property(GLOBAL APPEND PROPERTY KELVO_CAMERA_PARTS ${ARGN})
endfunction()
