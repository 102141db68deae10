# One static library per layer, linked only to the layers it may use. The libraries keep the
# objects apart; tests/layers.cmake reads every #include against the same table, since a header
# alone can reach upward without a link ever noticing.
function(drelvan_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;USES" ${ARGN})
  add_library(drelvan_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(drelvan_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(use IN LISTS LAYER_USES)
    target_link_libraries(drelvan_${name} PUBLIC drelvan_${use})
  endforeach()
  if(DRELVAN_FUZZ)
    # Instrumented for coverage too, so the fuzzer sees inside the readers.
    target_compile_options(drelvan_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
