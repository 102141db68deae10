# Runs drelvan-cli on the example and compares its listing with the one the project keeps.
execute_process(
  COMMAND ${EMULATOR} ${CLI} --port sim --fast flash-hex ${HEX}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE summary
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "drelvan-cli failed (${status}): ${summary}")
endif()
string(REPLACE "\r\n" "\n" listing "${listing}")
file(READ ${EXPECTED} expected)
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "listing differs from ${EXPECTED}:\n${listing}")
endif()
if(NOT summary MATCHES "0 timing violations, chip holds the file's bytes")
  message(FATAL_ERROR "unexpected summary: ${summary}")
endif()
