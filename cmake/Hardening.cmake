# The hardening Debian gives its own packages, for every Linux target (the libraries too, since
# their code ends up in the programs): position-independent executables, a stack protector on
# every function with an array or an address-taken local, the GOT read-only after a start that
# binds every symbol at once (RELRO with BIND_NOW), and glibc's checked variants (__memcpy_chk,
# __printf_chk...) of the string and I/O calls whose sizes the compiler knows.
# Checked by the test `hardening` on the programs and by tools/package on the ones in the .deb.
# The Windows cross build keeps MinGW's defaults (ASLR and DEP): none of this is ELF's.

set(DRELVAN_HARDENING_ENABLED OFF)
set(DRELVAN_FORTIFY_ENABLED OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MSVC)
  set(DRELVAN_HARDENING_ENABLED ON)

  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)

  # _FORTIFY_SOURCE works only with the optimiser (glibc warns without it, an error here), and
  # the sanitizers' builds leave it off: their interceptors would see the checked calls instead
  # of the ones they watch. -U first, in case the compiler defines a level of its own.
  set(drelvan_optimised_configs Release RelWithDebInfo MinSizeRel)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=" AND CMAKE_BUILD_TYPE IN_LIST drelvan_optimised_configs)
    set(DRELVAN_FORTIFY_ENABLED ON)
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
endif()

# The test that the programs really carry it, for the suite. The windowed programs exist only
# with the Qt window.
function(drelvan_add_hardening_test)
  if(NOT DRELVAN_HARDENING_ENABLED OR NOT DRELVAN_BUILD_TESTS)
    return()
  endif()
  set(programs)
  foreach(program drelvan drelvan-demo drelvan-cli)
    if(TARGET ${program})
      list(APPEND programs $<TARGET_FILE:${program}>)
    endif()
  endforeach()
  string(REPLACE ";" "|" programs "${programs}")
  add_test(NAME hardening
           COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DFORTIFY=${DRELVAN_FORTIFY_ENABLED}
                   "-DPROGRAMS=${programs}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckHardening.cmake)
endfunction()
# At the end of the top-level directory, once every program target exists.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL drelvan_add_hardening_test)
