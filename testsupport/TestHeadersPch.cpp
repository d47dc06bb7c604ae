// The object that carries the test programs' precompiled header
// (kelvo_test_headers_pch in cmake/Kelvo.cmake); it has nothing of its own.
