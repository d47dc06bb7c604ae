# Helpers shared by every folder of the build.
include(CMakePackageConfigHelpers)

# kelvo_subsystem(<name> [ARCHIVE <archive>] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# The files of one subsystem of this folder, archived in <archive> (by
# default kelvo_<name>): the static, position-independent archive of the
# subsystem's layer (KELVO_LAYERS), made by its first subsystem. The shared
# libraries are assembled from the archives, and tests link them to reach
# internals. The archive carries the folders and dependencies of all its
# subsystems, and each subsystem compiles against all of them but the others'
# private dependencies, so that the subsystems of one layer use each other as
# the archive's users use them. (An imported target that a subsystem's
# public dependencies name is seen from every folder of its archive, so it
# is global where the folders differ.)
# The files are compiled as the object library kelvo_<name>_objects, in
# batches of the subsystem's own files (KELVO_UNITY_BUILD): a program that
# needs one of its files takes no file of another subsystem with it. Only
# the archive links that object library.
function(kelvo_subsystem name)
  cmake_parse_arguments(ARG "" "ARCHIVE" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(archive kelvo_${name})
  if(ARG_ARCHIVE)
    set(archive ${ARG_ARCHIVE})
  endif()
  if(NOT TARGET ${archive})
    add_library(${archive} STATIC)
  endif()
  set(objects kelvo_${name}_objects)
  add_library(${objects} OBJECT ${ARG_SOURCES})
  set_target_properties(${objects} PROPERTIES KELVO_ARCHIVE ${archive})
  target_include_directories(${archive} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${archive} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} ${objects})
  get_target_property(deps ${archive} KELVO_DEPS)
  if(NOT deps)
    set(deps "")
  endif()
  list(APPEND deps ${ARG_PUBLIC_DEPS})
  list(REMOVE_DUPLICATES deps)
  set_target_properties(${archive} PROPERTIES KELVO_DEPS "${deps}")
  target_include_directories(${objects} PRIVATE "$<TARGET_PROPERTY:${archive},INTERFACE_INCLUDE_DIRECTORIES>")
  target_link_libraries(${objects} PRIVATE "$<TARGET_PROPERTY:${archive},KELVO_DEPS>" ${ARG_PRIVATE_DEPS})
endfunction()

# kelvo_interface(<name> [DEPS ...])
# A header-only target kelvo_<name> for the headers of this folder: the
# declarations of a part that code below it calls before (or instead of)
# linking its archive.
function(kelvo_interface name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(kelvo_${name} INTERFACE)
  target_include_directories(kelvo_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kelvo_${name} INTERFACE ${ARG_DEPS})
endfunction()

# kelvo_test(<name> SOURCES ... [LIBS ...] [SERIAL] [LABELS ...]
#            [LIBRARY_PATH dir ...] [ENV "NAME=op:value" ...] [TEST_SUFFIX s])
# A GoogleTest executable whose cases CTest runs one by one (in parallel unless
# SERIAL: tests that share a process-wide resource they cannot rename).
# LABELS tags the cases. The ThreadSanitizer pass builds the target
# kelvo_tsan_tests, which holds every program labelled tsan, and runs the cases
# labelled tsan.
# LIBRARY_PATH puts folders first on LD_LIBRARY_PATH, the one way a test finds
# a stand-in library that the code under test loads by name; the environment
# is the part of the system's search that holds under the sanitizers, whose
# dlopen hides the caller's run path. ENV adds further environment changes in
# CTest's ENVIRONMENT_MODIFICATION form ("NAME=set:value", "NAME=unset:").
# TEST_SUFFIX ends the names of the cases (a second build of a program).
function(kelvo_test name)
  if(NOT KELVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "TEST_SUFFIX" "SOURCES;LIBS;LABELS;LIBRARY_PATH;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kelvo_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${KELVO_TEST_OPTIMISATION})
  # CTest starts a process per case. An instrumented position-independent
  # program applies about half a million relocations at each start, a sixth
  # of the start's time; at a fixed address it applies none, and links faster.
  if(KELVO_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # C files of a program take no precompiled header (it is C++ only).
  set(c_files ${ARG_SOURCES})
  list(FILTER c_files INCLUDE REGEX "\\.c$")
  if(NOT c_files)
    kelvo_test_headers_pch()
    target_precompile_headers(${name} REUSE_FROM test_headers_pch)
  endif()
  # What kelvo_linked_twin builds the program again from.
  set_property(TARGET ${name} PROPERTY KELVO_TEST_ARGS "${ARGN}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX "${ARG_TEST_SUFFIX}")
  # The discovered cases get their properties from a file CTest reads after
  # the discovery's own: values that are lists (several labels, several
  # environment changes) would not survive being passed through the discovery.
  kelvo_test_properties(props ${ARGN})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
    "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES ${props})\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  # The ThreadSanitizer pass builds only the programs it runs.
  if("tsan" IN_LIST ARG_LABELS)
    if(NOT TARGET kelvo_tsan_tests)
      add_custom_target(kelvo_tsan_tests)
    endif()
    add_dependencies(kelvo_tsan_tests ${name})
  endif()
endfunction()

# kelvo_test_headers_pch()
# GoogleTest's and GoogleMock's headers and the standard headers most tests
# use, precompiled once per build and taken by every test program: parsing
# them was a large part of compiling a test file. The precompiled header is
# built with the options of a test program (position-independent
# executable code), without which the compiler would not take it.
function(kelvo_test_headers_pch)
  if(TARGET test_headers_pch)
    return()
  endif()
  add_library(test_headers_pch OBJECT ${PROJECT_SOURCE_DIR}/testsupport/TestHeadersPch.cpp)
  set_target_properties(test_headers_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(test_headers_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${KELVO_TEST_OPTIMISATION})
  target_link_libraries(test_headers_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  foreach(header <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio>
                 <cstdlib> <cstring> <fstream> <functional> <map> <memory> <mutex> <sstream> <string>
                 <thread> <vector>)
    target_precompile_headers(test_headers_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
endfunction()

# The node prefix of the simulated PCI card driver (sim/pcidrv): a path no
# machine has, which the stand-in takes as its nodes'.
set(KELVO_PCIDRVSIM_PREFIX "/kelvo-simulated-pci/node")

# kelvo_loaded_test(<test> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...]
#                   [DEFINITIONS ...] [INCLUDES ...] [NO_USB] [PCI_CARDS <n>]
#                   [TWIN [CAMERAS <product[:release]> ...]])
# An end-to-end program that loads libkelvo.so with dlopen
# (camera/api/tests/LoadedLibraryFixture.h): kelvo_test with the public
# header, the simulated cameras and the loader, the stand-in USB library's
# folder first on the library path (unless NO_USB), the library's file, the
# Python interpreter and the system-table reader compiled in, and built after
# the library. TWIN also builds it linked with the library (kelvo_linked_twin,
# CAMERAS as there). PCI_CARDS links the stand-in of the PCI card driver
# (sim/pcidrv) ahead of the simulated cameras, whose cards the program's world
# then makes, names the library the stand-in's node prefix, and has the
# stand-in show n cards to a library that counts them as it loads (linked).
function(kelvo_loaded_test name)
  cmake_parse_arguments(ARG "NO_USB;TWIN" "PCI_CARDS" "SOURCES;LIBS;LABELS;ENV;DEFINITIONS;INCLUDES;CAMERAS" ${ARGN})
  set(first "")
  if(DEFINED ARG_PCI_CARDS)
    # Kept whether or not the program's own objects call it (the linker
    # drops an unused library unless told, outside the sanitizer builds): it
    # is there for the camera library's system calls, and without it the
    # simulated cameras' archive would bring a world of its own, which the
    # camera library never reaches.
    set(first "-Wl,--push-state,--no-as-needed" kelvo_pcidrvsim_standin "-Wl,--pop-state")
    list(APPEND ARG_ENV "KELVO_PCI_NODE_PREFIX=set:${KELVO_PCIDRVSIM_PREFIX}"
      "PCISIM_CARDS_AT_LOAD=set:${ARG_PCI_CARDS}")
  endif()
  set(more "")
  if(NOT ARG_NO_USB)
    list(APPEND more LIBRARY_PATH ${KELVO_USBSIM_DIR})
  endif()
  if(ARG_LABELS)
    list(APPEND more LABELS ${ARG_LABELS})
  endif()
  if(ARG_ENV)
    list(APPEND more ENV ${ARG_ENV})
  endif()
  kelvo_test(${name} SOURCES ${ARG_SOURCES}
    LIBS ${first} kelvo_public kelvo_simulated_cameras ${ARG_LIBS} ${CMAKE_DL_LIBS} ${more})
  if(NOT TARGET ${name})
    return()
  endif()
  target_compile_definitions(${name} PRIVATE KELVO_LIBRARY="$<TARGET_FILE:kelvo>"
    KELVO_PYTHON="${KELVO_PYTHON}"
    SYSTEM_TABLE_READER="${PROJECT_SOURCE_DIR}/camera/api/tests/read_system_table.py" ${ARG_DEFINITIONS})
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  add_dependencies(${name} kelvo)
  if(ARG_TWIN)
    kelvo_linked_twin(${name} CAMERAS ${ARG_CAMERAS})
  endif()
endfunction()

# kelvo_linked_twin(<test> CAMERAS <product[:release]> ...)
# An end-to-end program of kelvo_test that loads libkelvo.so with dlopen
# (camera/api/tests/LoadedLibraryFixture.h), linked a second time as
# <test>_linked from the same objects: with the library (-lkelvo) and
# LinkedLibraryStart.cpp, which names the library's files before it loads and
# marks the program as linked, so that its fixtures take the library the
# program was linked with, loaded before main. Its cases are registered with
# the suffix _linked and <test>'s libraries, dependencies and test
# properties; CTest hands it the cameras the stand-in USB library plugs as it
# loads (USBSIM_PLUG_AT_LOAD), which the library counts then. Called after
# <test>'s own dependencies are set.
function(kelvo_linked_twin name)
  if(NOT TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "CAMERAS" ${ARGN})
  get_target_property(args ${name} KELVO_TEST_ARGS)
  cmake_parse_arguments(TWIN "SERIAL" "TEST_SUFFIX" "SOURCES;LIBS;LABELS;LIBRARY_PATH;ENV" ${args})
  list(JOIN ARG_CAMERAS "," cameras)
  set(more "")
  if(TWIN_SERIAL)
    list(APPEND more SERIAL)
  endif()
  if(TWIN_LABELS)
    list(APPEND more LABELS ${TWIN_LABELS})
  endif()
  if(TWIN_LIBRARY_PATH)
    list(APPEND more LIBRARY_PATH ${TWIN_LIBRARY_PATH})
  endif()
  # The start is the same in every twin (it needs only the C library), so
  # it is compiled once.
  if(NOT TARGET kelvo_linked_start)
    add_library(kelvo_linked_start OBJECT ${PROJECT_SOURCE_DIR}/camera/api/tests/LinkedLibraryStart.cpp)
    set_target_properties(kelvo_linked_start PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(kelvo_linked_start PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${KELVO_TEST_OPTIMISATION})
  endif()
  # The library stays a dependency of the program although no object names
  # one of its calls: they are looked up in the program's global scope.
  kelvo_test(${name}_linked TEST_SUFFIX _linked
    SOURCES $<TARGET_OBJECTS:${name}> $<TARGET_OBJECTS:kelvo_linked_start>
    LIBS ${TWIN_LIBS} "-Wl,--push-state,--no-as-needed" kelvo "-Wl,--pop-state"
    ${more} ENV ${TWIN_ENV} "USBSIM_PLUG_AT_LOAD=set:${cameras}")
  get_target_property(deps ${name} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    add_dependencies(${name}_linked ${deps})
  endif()
endfunction()

# kelvo_test_properties(<out-var> [SERIAL] [LABELS ...] [LIBRARY_PATH ...] [ENV ...])
# The CTest properties of kelvo_test as text for set_tests_properties, also
# for tests added another way (add_test of a plain program):
#   cmake_language(EVAL CODE "set_tests_properties(t PROPERTIES ${out-var})").
function(kelvo_test_properties out)
  cmake_parse_arguments(ARG "SERIAL" "TEST_SUFFIX" "SOURCES;LIBS;LABELS;LIBRARY_PATH;ENV" ${ARGN})
  set(props "ENVIRONMENT \"KELVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp\"")
  set(mods ${ARG_ENV})
  if(ARG_LIBRARY_PATH)
    list(JOIN ARG_LIBRARY_PATH ":" dirs)
    list(APPEND mods "LD_LIBRARY_PATH=path_list_prepend:${dirs}")
  endif()
  if(mods)
    string(APPEND props " ENVIRONMENT_MODIFICATION \"${mods}\"")
  endif()
  if(ARG_LABELS)
    string(APPEND props " LABELS \"${ARG_LABELS}\"")
  endif()
  if(ARG_SERIAL)
    string(APPEND props " RUN_SERIAL TRUE")
  endif()
  set(${out} "${props}" PARENT_SCOPE)
endfunction()

# kelvo_fuzz(<name> SOURCES ... LIBS ... SEEDS <folder> SEEDS_TARGET <target>
#            RUNS <n> MAX_LEN <bytes> [LIBRARY_PATH dir ...])
# A libFuzzer target of the fuzz configuration (KELVO_FUZZ), linking the
# archives or libraries it exercises as any program does; part of the target
# kelvo_fuzzers. Its test is a short run of RUNS inputs from a fresh copy of
# the SEEDS folder (cmake/RunFuzzer.cmake). LIBRARY_PATH puts folders first on
# LD_LIBRARY_PATH, as for kelvo_test.
function(kelvo_fuzz name)
  if(NOT KELVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS;SEEDS_TARGET;RUNS;MAX_LEN" "SOURCES;LIBS;LIBRARY_PATH" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kelvo_fuzz_support)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kelvo_fuzzers ${name} ${ARG_SEEDS_TARGET})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEEDS=${ARG_SEEDS}
            -DCORPUS=${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus -DRUNS=${ARG_RUNS} -DMAX_LEN=${ARG_MAX_LEN}
            -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_LIBRARY_PATH)
    list(JOIN ARG_LIBRARY_PATH ":" dirs)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "LD_LIBRARY_PATH=path_list_prepend:${dirs}")
  endif()
endfunction()

# kelvo_fuzz_seeds(<target> SOURCES ... LIBS ... DIR <folder> [LIBRARY_PATH dir ...])
# Seed files written by a program of the project's own writers: the program
# (<target>_writer) is built from SOURCES and run with DIR, which it fills,
# and with the LIBRARY_PATH folders first on LD_LIBRARY_PATH; <target> is the
# SEEDS_TARGET of the fuzz targets that start from DIR.
function(kelvo_fuzz_seeds target)
  if(NOT KELVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LIBS;LIBRARY_PATH" ${ARGN})
  add_executable(${target}_writer ${ARG_SOURCES})
  target_link_libraries(${target}_writer PRIVATE ${ARG_LIBS} kelvo_fuzz_support)
  set(run)
  if(ARG_LIBRARY_PATH)
    list(JOIN ARG_LIBRARY_PATH ":" dirs)
    set(run ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${dirs}")
  endif()
  add_custom_command(OUTPUT ${ARG_DIR}/.written
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ARG_DIR}
    COMMAND ${run} $<TARGET_FILE:${target}_writer> ${ARG_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${ARG_DIR}/.written
    DEPENDS ${target}_writer
    COMMENT "Writing the seed files of ${target}")
  add_custom_target(${target} DEPENDS ${ARG_DIR}/.written)
endfunction()

# kelvo_bench(<name> SOURCES ... [LIBS ...])
# A benchmark program under bench/; every one links the shared bench support
# (timing, the report line, work files) and the vector switch's start-up.
function(kelvo_bench name)
  if(NOT KELVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kelvo_bench_vector_switch kelvo_bench_support ${ARG_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kelvo_shared_library(<target> OUTPUT_NAME <name> VERSION_SCRIPT <file> EXPORTS <file>
#                      ARCHIVES ... [SOURCES ...] [LIBS ...] [STANDALONE])
# Assembles a deliverable from archives (kelvo_subsystem), whose objects are
# linked in the order of ARCHIVES. Every object of the archives goes in; only
# symbols with default visibility that the version script names are
# exported. The test <target>_exports holds the library to exactly the names
# of its EXPORTS list (cmake/CheckExports.cmake); with STANDALONE it also
# fails when the library needs another deliverable.
function(kelvo_shared_library target)
  cmake_parse_arguments(ARG "STANDALONE" "OUTPUT_NAME;VERSION_SCRIPT;EXPORTS" "ARCHIVES;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "kelvo_shared_library(${target}) needs the EXPORTS list of its names")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # Archives link each other (everything links the utility archive), so an
  # archive shows up again among the dependencies after this block; it must
  # not be whole there too, or its objects would be linked twice.
  target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${ARG_ARCHIVES} "-Wl,--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${ARG_VERSION_SCRIPT}")
  # Under clang's sanitizers the runtime comes with the program, so a library
  # of the fuzz configuration leaves its symbols open.
  if(NOT KELVO_FUZZ)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  if(KELVO_BUILD_TESTS)
    add_test(NAME ${target}_exports
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DSTANDALONE=${ARG_STANDALONE}
              -DLIBRARY=$<TARGET_FILE:${target}> -DEXPORTS=${ARG_EXPORTS}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# kelvo_library_package(<target> DESCRIPTION <text> HEADERS <file> ... [PTHREAD])
# What an application needs to use a deliverable from its own program: the
# public headers copied into include/kelvo of the build folder, and a
# pkg-config file (lib/pkgconfig/<name>.pc) and a CMake package
# (lib/cmake/<name>, target Kelvo::<name>) that find the library and headers
# relative to themselves, so the build folder serves like an installed copy.
# `cmake --install` puts the same files under the prefix. PTHREAD: the headers
# use POSIX threads (-pthread).
function(kelvo_library_package target)
  cmake_parse_arguments(ARG "PTHREAD" "DESCRIPTION" "HEADERS" ${ARGN})
  get_target_property(KELVO_PC_NAME ${target} OUTPUT_NAME)
  set(KELVO_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(KELVO_PC_CFLAGS "")
  set(KELVO_PC_CMAKE_OPTIONS "")
  if(ARG_PTHREAD)
    set(KELVO_PC_CFLAGS " -pthread")
    set(KELVO_PC_CMAKE_OPTIONS "-pthread")
  endif()
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(file ${header} NAME)
    configure_file(${header} ${CMAKE_BINARY_DIR}/include/kelvo/${file} COPYONLY)
  endforeach()
  set(pc ${CMAKE_BINARY_DIR}/lib/pkgconfig/${KELVO_PC_NAME}.pc)
  set(config ${CMAKE_BINARY_DIR}/lib/cmake/${KELVO_PC_NAME}/${KELVO_PC_NAME}Config.cmake)
  set(version ${CMAKE_BINARY_DIR}/lib/cmake/${KELVO_PC_NAME}/${KELVO_PC_NAME}ConfigVersion.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KelvoLibrary.pc.in ${pc} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KelvoLibraryConfig.cmake.in ${config} @ONLY)
  write_basic_package_version_file(${version} VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

  install(TARGETS ${target} LIBRARY DESTINATION lib)
  install(FILES ${ARG_HEADERS} DESTINATION include/kelvo)
  install(FILES ${pc} DESTINATION lib/pkgconfig)
  install(FILES ${config} ${version} DESTINATION lib/cmake/${KELVO_PC_NAME})
endfunction()

# kelvo_camera_part(<archive> ...): the archives that make up libkelvo.
function(kelvo_camera_part)
  set_property(GLOBAL APPEND PROPERTY KELVO_CAMERA_PARTS ${ARGN})
endfunction()

# kelvo_test_only(<target> ...): archives of the camera folder that only test
# programs link, which the camera library leaves out on purpose.
function(kelvo_test_only)
  set_property(GLOBAL APPEND PROPERTY KELVO_TEST_ONLY ${ARGN})
endfunction()

# kelvo_camera_archives(<out-var>)
# The archives of the camera library (kelvo_camera_part), highest layer
# first, for a program that reaches inside the library: they link in one
# pass in that order. Nothing refers to the load and unload hooks, so they
# are left out: a program that wants them takes their archive whole itself.
function(kelvo_camera_archives out)
  get_property(parts GLOBAL PROPERTY KELVO_CAMERA_PARTS)
  list(REMOVE_ITEM parts kelvo_lifecycle_hooks)
  kelvo_by_layer(parts ${parts})
  list(REVERSE parts)
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

# kelvo_check_camera_parts(<folder>)
# Fails the configure step when an archive of folder (a kelvo_* static
# library defined there or below, or the archive a subsystem defined there or
# below goes into) is neither a part of the camera library
# (kelvo_camera_part) nor marked test-only (kelvo_test_only): an archive the
# library leaves out by oversight would leave its code untested through the
# library and its callers linking a stand-in.
function(kelvo_check_camera_parts folder)
  get_property(parts GLOBAL PROPERTY KELVO_CAMERA_PARTS)
  get_property(test_only GLOBAL PROPERTY KELVO_TEST_ONLY)
  kelvo_targets_below(${folder} all)
  set(errors "")
  set(reported "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    set(archive "")
    if(type STREQUAL "STATIC_LIBRARY" AND t MATCHES "^kelvo_")
      set(archive ${t})
    elseif(type STREQUAL "OBJECT_LIBRARY")
      get_target_property(archive ${t} KELVO_ARCHIVE)
    endif()
    if(archive AND NOT archive IN_LIST parts AND NOT archive IN_LIST test_only AND NOT archive IN_LIST reported)
      list(APPEND reported ${archive})
      get_target_property(dir ${t} SOURCE_DIR)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      string(APPEND errors "  ${archive} (${rel}) is neither a part of the camera library (kelvo_camera_part) "
                           "nor test-only (kelvo_test_only)\n")
    endif()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Camera library check failed:\n${errors}")
  endif()
endfunction()

# kelvo_product_warnings(<folder> ...)
# Warnings as errors (-Werror, with KELVO_WERROR on, as CI builds) for the
# product code defined in the named top-level folders and below them: every
# compiled target except test programs (kelvo_test) and the targets in folders
# of tests, test doubles and support, fuzz targets, benchmarks and simulators,
# which keep warnings as warnings. Third-party headers come from imported targets or the
# system's folders, so the compiler takes them as system headers and their
# warnings do not count.
function(kelvo_product_warnings)
  if(NOT KELVO_WERROR)
    return()
  endif()
  set(options -Werror)
  # GCC's ThreadSanitizer does not model std::atomic_thread_fence and says so
  # (-Wtsan) where the code orders memory with one: a note on the tool, not a
  # fault of the code, so it stays a warning there.
  if(KELVO_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND options -Wno-error=tsan)
  endif()
  # Folders a build leaves out (the 32-bit build's) have no targets to walk.
  get_property(added DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS ARGN)
    if(NOT ${CMAKE_SOURCE_DIR}/${folder} IN_LIST added)
      continue()
    endif()
    kelvo_targets_below(${CMAKE_SOURCE_DIR}/${folder} targets)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(test_args ${t} KELVO_TEST_ARGS)
      get_target_property(dir ${t} SOURCE_DIR)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         AND NOT test_args
         AND NOT rel MATCHES "(^|/)(tests|testdoubles|testsupport|fuzz|fuzzsupport|bench|sim|simulator)(/|$)")
        target_compile_options(${t} PRIVATE ${options})
      endif()
    endforeach()
  endforeach()
endfunction()

# Every target defined in dir and the folders below it.
function(kelvo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kelvo_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kelvo_read_layers("<layer>: <target> ..." ...)
# Reads a layer table (KELVO_LAYERS, lowest first) into variables of the
# caller: KELVO_LAYER_NAMES, the layer names in order (a name the table uses
# twice comes twice), KELVO_LAYER_TARGETS, every target in the table's
# order, and for each target layer_of_<target>, the index of its layer, and
# name_of_<target>, the layer's name.
function(kelvo_read_layers layers)
  set(index 0)
  set(names "")
  set(targets "")
  foreach(entry IN LISTS layers)
    string(REGEX REPLACE "^([a-z]+):.*" "\\1" layer "${entry}")
    list(APPEND names ${layer})
    string(REGEX REPLACE "^[a-z]+:[ ]*" "" members "${entry}")
    separate_arguments(members UNIX_COMMAND "${members}")
    foreach(t IN LISTS members)
      list(APPEND targets ${t})
      set(layer_of_${t} ${index} PARENT_SCOPE)
      set(name_of_${t} ${layer} PARENT_SCOPE)
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(KELVO_LAYER_NAMES ${names} PARENT_SCOPE)
  set(KELVO_LAYER_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# kelvo_by_layer(<out-var> <target> ...)
# The targets in the order of KELVO_LAYERS, lowest layer first and a layer's
# own in the table's order; fails on a target that no layer names.
function(kelvo_by_layer out)
  kelvo_read_layers("${KELVO_LAYERS}")
  set(missing ${ARGN})
  list(REMOVE_ITEM missing ${KELVO_LAYER_TARGETS})
  if(missing)
    message(FATAL_ERROR "kelvo_by_layer: ${missing} in no layer of KELVO_LAYERS")
  endif()
  set(ordered "")
  foreach(t IN LISTS KELVO_LAYER_TARGETS)
    if(t IN_LIST ARGN)
      list(APPEND ordered ${t})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

# kelvo_check_layers("<layer>: <target> ..." ...)
# Fails the configure step when a layer name is used twice, when an archive
# or a subsystem's objects link an archive of a higher layer, when an
# archive or interface target named kelvo_* is in no layer, when a target
# other than its archive links a subsystem's objects, when a shared library
# or a benchmark links the test doubles, or when a product target or a
# benchmark takes an include folder it must not: a test-only folder (tests,
# testdoubles) or, for an archive or a subsystem's objects, the folder of a
# higher layer (a folder's layer is the lowest of the archives and
# subsystems defined in it). A subsystem is in its archive's layer.
function(kelvo_check_layers layers)
  set(errors "")
  kelvo_read_layers("${layers}")
  set(seen "")
  foreach(layer IN LISTS KELVO_LAYER_NAMES)
    if(layer IN_LIST seen)
      string(APPEND errors "  the layer name ${layer} is used twice\n")
    endif()
    list(APPEND seen ${layer})
  endforeach()

  kelvo_targets_below(${CMAKE_SOURCE_DIR} all)
  foreach(t IN LISTS all)
    get_target_property(archive ${t} KELVO_ARCHIVE)
    if(archive AND DEFINED layer_of_${archive})
      set(layer_of_${t} ${layer_of_${archive}})
      set(name_of_${t} ${name_of_${archive}})
    endif()
  endforeach()
  foreach(t IN LISTS all)
    if(DEFINED layer_of_${t})
      get_target_property(dir ${t} SOURCE_DIR)
      string(MAKE_C_IDENTIFIER "${dir}" key)
      if(NOT DEFINED folder_layer_${key} OR folder_layer_${key} GREATER layer_of_${t})
        set(folder_layer_${key} ${layer_of_${t}})
        set(folder_name_${key} ${name_of_${t}})
      endif()
    endif()
  endforeach()

  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    set(deps "")
    foreach(l IN LISTS links ilinks)
      if(l AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND deps ${l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    foreach(d IN LISTS deps)
      if(TARGET ${d})
        get_target_property(archive ${d} KELVO_ARCHIVE)
        if(archive AND NOT archive STREQUAL t)
          string(APPEND errors "  ${t} links ${d}, the objects of a subsystem: link its archive ${archive}\n")
        endif()
      endif()
    endforeach()
    get_target_property(own_archive ${t} KELVO_ARCHIVE)
    if(t MATCHES "^kelvo_" AND (type MATCHES "^(STATIC_LIBRARY|INTERFACE_LIBRARY)$" OR own_archive))
      if(NOT DEFINED layer_of_${t})
        # A subsystem's archive is reported in its place.
        if(NOT own_archive)
          string(APPEND errors "  ${t} is in no layer (add it to KELVO_LAYERS)\n")
        endif()
        continue()
      endif()
      foreach(d IN LISTS deps)
        if(DEFINED layer_of_${d} AND layer_of_${d} GREATER layer_of_${t})
          string(APPEND errors "  ${t} (${name_of_${t}}) links ${d} (${name_of_${d}}), a higher layer\n")
        endif()
      endforeach()
    endif()
    kelvo_check_include_folders(${t} "${type}")
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layer check failed:\n${errors}")
  endif()
endfunction()

# A step of kelvo_check_layers (it reads and extends that function's variables):
# the include folders of product target t. A product target is a kelvo_*
# archive or interface target, or a shared library, outside the folders of
# tests, test doubles, fuzz targets, benchmarks, examples and simulators; a
# benchmark is any target under bench/.
macro(kelvo_check_include_folders t type)
  get_target_property(_dir ${t} SOURCE_DIR)
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${_dir})
  string(REPLACE "/" ";" _parts "${_folder}")
  set(_product FALSE)
  set(_bench FALSE)
  if(_folder MATCHES "^bench(/|$)")
    set(_bench TRUE)
  elseif((type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$" OR t MATCHES "^kelvo_")
         AND NOT type STREQUAL "EXECUTABLE")
    set(_product TRUE)
    foreach(_part tests testdoubles testsupport fuzz fuzzsupport bench examples sim)
      if(_part IN_LIST _parts)
        set(_product FALSE)
      endif()
    endforeach()
  endif()
  if(_product OR _bench)
    set(_includes "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_own ${t} INCLUDE_DIRECTORIES)
      list(APPEND _includes ${_own})
    endif()
    get_target_property(_iface ${t} INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND _includes ${_iface})
    list(REMOVE_DUPLICATES _includes)
    foreach(_inc IN LISTS _includes)
      if(NOT _inc OR _inc MATCHES "-NOTFOUND$" OR _inc MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${_inc}")
        continue()
      endif()
      file(RELATIVE_PATH _increl ${CMAKE_SOURCE_DIR} ${_inc})
      if(_increl MATCHES "(^|/)(tests|testdoubles)(/|$)")
        string(APPEND errors "  ${t} takes the include folder ${_increl}, which only tests may\n")
      elseif(_product AND DEFINED layer_of_${t} AND NOT _inc STREQUAL _dir)
        string(MAKE_C_IDENTIFIER "${_inc}" _key)
        if(DEFINED folder_layer_${_key} AND folder_layer_${_key} GREATER layer_of_${t})
          string(APPEND errors
            "  ${t} (${name_of_${t}}) takes the include folder ${_increl} (${folder_name_${_key}}), a higher layer\n")
        endif()
      endif()
    endforeach()
  endif()
endmacro()
