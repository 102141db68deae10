# drelvan-cli on files whose names are not ASCII: a hex file to flash with its trace and memory
# image, an image read back, and a missing file named in the error as it was given.
set(work ${WORK}/unicode-names)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(source "${work}/Übung-ä.hex")
file(COPY_FILE ${HEX} "${source}")

set(trace "${work}/Spur-é.vcd")
set(memory "${work}/Abbild-ü.img")
execute_process(COMMAND ${EMULATOR} ${CLI} --port sim --fast --quiet --miso cts --verify --trace "${trace}"
                        --image-out "${memory}" flash-hex "${source}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err MATCHES "chip holds the file's bytes")
  message(FATAL_ERROR "flash-hex of ${source} failed (${status}): ${err}")
endif()
foreach(made IN ITEMS "${trace}" "${memory}")
  if(NOT EXISTS "${made}")
    message(FATAL_ERROR "${made} was not written")
  endif()
endforeach()

set(image "${work}/Auslesen-ö.bin")
execute_process(COMMAND ${EMULATOR} ${CLI} --port sim --fast --miso cts read-bin "${image}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(SIZE "${image}" size)
if(NOT status EQUAL 0 OR NOT size EQUAL 8192)
  message(FATAL_ERROR "read-bin into ${image} failed (${status}, ${size} bytes): ${err}")
endif()

set(missing "${work}/fehlt-ß.hex")
execute_process(COMMAND ${EMULATOR} ${CLI} --port sim --fast flash-hex "${missing}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(FIND "${err}" "fehlt-ß.hex" named)
if(NOT status EQUAL 1 OR named EQUAL -1)
  message(FATAL_ERROR "a missing ${missing} should fail naming it (${status}): ${err}")
endif()
file(REMOVE_RECURSE ${work})
