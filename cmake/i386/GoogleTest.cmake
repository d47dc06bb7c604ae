# Included right after the project's project() call in the 32-bit build:
# Debian ships GoogleTest only as x86-64 archives, so it is built here from the
# sources that libgtest-dev installs, and find_package(GTest) takes these
# targets.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/gtest CACHE PATH "GoogleTest built in this tree" FORCE)
