# Fills a manual page's header with the release it documents and compresses it as Debian wants
# it: gzip -9 without the name and time stamp, so the same page makes the same bytes. Run by the
# build, so an edit of a page remakes it without configuring again:
#   cmake -DIN=page.1 -DOUT=build/page.1 -DVERSION=0.1.0 -DDATE=2026-12-20 -DGZIP=gzip -P ConfigureManual.cmake
# writes build/page.1 and build/page.1.gz.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS IN OUT VERSION DATE GZIP)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "ConfigureManual.cmake: -D${variable}= is missing")
  endif()
endforeach()

set(DRELVAN_VERSION ${VERSION})
set(DRELVAN_DATE ${DATE})
configure_file(${IN} ${OUT} @ONLY)

# A placeholder that is left would show as such in the header the reader sees.
file(STRINGS ${OUT} header REGEX "^\\.TH ")
if(NOT header MATCHES "^\\.TH [^@]*\"Ombrix Drelvan ${VERSION}\"[^@]*$")
  message(FATAL_ERROR "${IN}: its .TH line is \"${header}\"; it should name \"Ombrix Drelvan @DRELVAN_VERSION@\" "
                      "and have no other @...@ left")
endif()

execute_process(COMMAND ${GZIP} -9 -n -f -k ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OUT}: gzip failed (${result})")
endif()
