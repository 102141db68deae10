# GoogleTest for every suite, found once for the whole tree.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # From Debian's sources (package googletest), built with the cross compiler. Its own CMake
  # files name the targets GTest::gtest and GTest::gtest_main too.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED GLOBAL)
endif()
