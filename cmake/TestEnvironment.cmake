# What every test runs in, set up by CTest itself each time it reads the tests, so that it holds
# for `ctest`, the test presets and tools/test alike:
# - Qt wants a runtime folder of the user's own (mode 0700) and, without XDG_RUNTIME_DIR, says
#   so on every start and makes /tmp/runtime-<user>. The tests get a private one in the build
#   folder, made anew for every run (nothing of a run outlives the next) and gone with the build.
# - The suites are listed when CTest reads them (gtest_discover_tests PRE_TEST) rather than at the
#   end of each link, so building runs no test program, and the listing runs with the runtime
#   folder in place.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

set(drelvan_test_runtime_dir ${CMAKE_BINARY_DIR}/test-runtime)
set(drelvan_test_environment ${CMAKE_BINARY_DIR}/TestEnvironment.cmake)
file(CONFIGURE OUTPUT ${drelvan_test_environment} @ONLY CONTENT [=[
file(REMOVE_RECURSE "@drelvan_test_runtime_dir@")
file(MAKE_DIRECTORY "@drelvan_test_runtime_dir@")
file(CHMOD "@drelvan_test_runtime_dir@" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "@drelvan_test_runtime_dir@")
]=])
# The top directory's file is read before those of the folders below it.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${drelvan_test_environment})
