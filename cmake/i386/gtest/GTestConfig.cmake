# GoogleTest is built inside the 32-bit tree (see ../GoogleTest.cmake); its
# targets already exist when the project looks for the package.
set(GTest_FOUND TRUE)
