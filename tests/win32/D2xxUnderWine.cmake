# drelvan-cli.exe on an FT232R through FTDI's D2XX driver, under Wine, as one step of a fixture:
#   cmake -DSTEP=... -DWINE=... -DWINESERVER=... -DWORK=... -DCLI=... -DWINDOW=... -DXVFB=...
#         -DSTANDIN=... -DDECOY=... -DHEX=... -DFIGURES=... -DOLD=... -P D2xxUnderWine.cmake
# "setup" makes a Wine prefix in WORK (never the user's), with the stand-in ftd2xx.dll in its
# system folder and no COM ports, and a folder with the program and a decoy ftd2xx.dll beside it;
# "cleanup" stops the prefix's server and removes WORK. Every run checks that the decoy was never
# loaded: the program may load the driver's DLL from the system folder only.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK}/prefix)
set(app ${WORK}/app)
set(system32 ${prefix}/drive_c/windows/system32)
set(decoy_mark ${app}/ftd2xx.dll.loaded)
set(report ${WORK}/report.txt)
set(ENV{WINEPREFIX} ${prefix})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko installer at the prefix's making.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{TMPDIR} ${WORK}/tmp)
# The stand-in's report, as a Windows path (Wine's Z: is the root).
set(ENV{DRELVAN_FTD2XX_REPORT} "Z:${report}")
foreach(setting ADAPTERS CLOCK_PER_BAUD UNPLUG_AFTER STALL_AFTER SHORT_TRANSFERS VIRTUAL_CLOCK)
  unset(ENV{DRELVAN_FTD2XX_${setting}})
endforeach()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs the program in its folder (also the current one) with the stand-in set by "NAME=VALUE"
# arguments before "--"; sets code, out and err (stdout, stderr) and the report in the caller.
function(cli)
  cmake_parse_arguments(RUN "" "" "PROGRAM;SET;ARGS" ${ARGN})
  if(NOT RUN_PROGRAM)
    set(RUN_PROGRAM ${WINE} ${app}/drelvan-cli.exe)
  endif()
  foreach(setting IN LISTS RUN_SET)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${setting}")
    set(ENV{DRELVAN_FTD2XX_${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endforeach()
  file(REMOVE ${report})
  execute_process(COMMAND ${RUN_PROGRAM} ${RUN_ARGS} WORKING_DIRECTORY ${app}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  # Wine on a loaded machine now and then fails to start a process at all: it exits without a
  # word, and the program never reached the driver (the stand-in reports its first call). That
  # run tells nothing of the program, so it runs once more; each such start is noted beside WORK.
  if(NOT code EQUAL 0 AND out STREQUAL "" AND err STREQUAL "" AND NOT EXISTS ${report})
    list(JOIN RUN_ARGS " " args)
    file(APPEND ${WORK}/../d2xx-wine-starts.txt "${STEP}: ${args}: exit ${code}, nothing said, the driver never called\n")
    execute_process(COMMAND ${RUN_PROGRAM} ${RUN_ARGS} WORKING_DIRECTORY ${app}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  endif()
  foreach(setting IN LISTS RUN_SET)
    string(REGEX MATCH "^([^=]+)=" _ "${setting}")
    unset(ENV{DRELVAN_FTD2XX_${CMAKE_MATCH_1}})
  endforeach()
  set(said "")
  if(EXISTS ${report})
    file(READ ${report} said)
  endif()
  file(GLOB com_links ${prefix}/dosdevices/com?)
  if(com_links)
    fail("the prefix maps ${com_links} again: COM1..COM9 must lead nowhere")
  endif()
  if(EXISTS ${decoy_mark})
    file(REMOVE ${decoy_mark})
    list(GET RUN_PROGRAM -1 program)
    list(JOIN RUN_ARGS " " args)
    fail("${program} ${args} loaded the ftd2xx.dll beside it, not the system's")
  endif()
  set(code "${code}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(said "${said}" PARENT_SCOPE)
endfunction()

function(expect_code wanted what)
  if(NOT code STREQUAL wanted)
    fail("${what}: exit ${code}, not ${wanted}\nstdout:\n${out}\nstderr:\n${err}\nstand-in:\n${said}")
  endif()
endfunction()

# Each argument a text that the variable named first must hold.
function(expect_in variable what)
  foreach(part IN LISTS ARGN)
    string(FIND "${${variable}}" "${part}" at)
    if(at EQUAL -1)
      fail("${what}: no \"${part}\" in its ${variable}:\n${${variable}}\nstderr:\n${err}\nstand-in:\n${said}")
    endif()
  endforeach()
endfunction()

if(STEP STREQUAL "setup")
  if(EXISTS ${prefix})
    execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
  endif()
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/tmp ${app})
  # Wine on a loaded machine now and then fails to start a process at all (wineboot exits within
  # a second, the prefix not made): one more try, noted beside WORK.
  foreach(try 1 2)
    execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
    execute_process(COMMAND ${WINESERVER} -w)
    if(EXISTS ${system32}/kernel32.dll)
      break()
    endif()
    file(APPEND ${WORK}/../d2xx-wine-starts.txt "setup: wineboot --init: exit ${code}, no prefix\n")
    execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
    execute_process(COMMAND ${WINESERVER} -w ERROR_QUIET)
    file(REMOVE_RECURSE ${prefix})
  endforeach()
  if(NOT EXISTS ${system32}/kernel32.dll)
    fail("wineboot made no prefix in ${prefix} (exit ${code})")
  endif()
  # A new prefix maps COM1 to the machine's first serial port, and Wine maps the ports it finds
  # anew at each start. Declared ports without a device keep COM1..COM9 from anything real,
  # should a step ever name one: the ports found move up to COM10 and beyond.
  set(ports_reg "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n")
  foreach(n RANGE 1 9)
    string(APPEND ports_reg "\"COM${n}\"=\"\"\r\n")
  endforeach()
  file(WRITE ${WORK}/ports.reg "${ports_reg}")
  execute_process(COMMAND ${WINE} regedit /S "Z:${WORK}/ports.reg" OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  execute_process(COMMAND ${WINESERVER} -w)
  file(GLOB com_links ${prefix}/dosdevices/com?)
  if(com_links)
    file(REMOVE ${com_links})
  endif()
  file(COPY ${STANDIN} DESTINATION ${system32})
  file(COPY ${CLI} ${WINDOW} ${DECOY} ${FIGURES} DESTINATION ${app})
  # The decoy must show a load, or its absence proves nothing: rundll32 loads it.
  execute_process(COMMAND ${WINE} rundll32.exe "Z:${app}/ftd2xx.dll,Probe" WORKING_DIRECTORY ${WORK}
                  OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  if(NOT EXISTS ${decoy_mark})
    fail("the decoy ftd2xx.dll left no mark when rundll32 loaded it")
  endif()
  file(REMOVE ${decoy_mark})

elseif(STEP STREQUAL "flash")
  # The listing the simulated adapter gives is the one the stand-in's must give.
  cli(ARGS --port ftdi-sim --miso cts --verify flash-hex ${HEX})
  expect_code(0 "flash-hex on ftdi-sim")
  set(sim_out "${out}")
  # The first FT232R in the driver's list, past a device of another type.
  cli(SET ADAPTERS=OTHER1/6,DRV00001,DRV00002 ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
  expect_code(0 "flash-hex on ftdi")
  expect_in(err "flash-hex on ftdi" "verified 168 bytes")
  if(NOT out STREQUAL sim_out)
    fail("flash-hex on ftdi listed\n${out}\nnot as ftdi-sim did:\n${sim_out}")
  endif()
  # Synchronous bit-bang on DTR, RTS and TXD; a read bounded; the driver reading into its largest
  # buffer; the chip got the bytes in time, under USB's frames and the adapter's FIFOs.
  expect_in(said "flash-hex on ftdi" "open DRV00001\n" "reset\n" "timeouts 500 10000\n" "latency 1\n"
            "usb parameters 65536 " "baud 6250\n" "bitmode 0x15 4\n" "code bytes written 168, violations 0\n"
            "bitmode 0x00 0\n")
  # Writes of thousands of samples: each FT_Write on an idle pipe waits for a frame.
  string(REGEX MATCH "largest write ([0-9]+)" _ "${said}")
  if(CMAKE_MATCH_1 LESS 4096)
    fail("flash-hex on ftdi wrote at most ${CMAKE_MATCH_1} samples a call, not a transfer's thousands:\n${said}")
  endif()
  # ftdi:SERIAL takes that one.
  cli(SET ADAPTERS=DRV00001,DRV00002 ARGS --port ftdi:DRV00002 --miso cts --verify flash-hex ${HEX})
  expect_code(0 "flash-hex on ftdi:DRV00002")
  expect_in(said "flash-hex on ftdi:DRV00002" "open DRV00002\n" "violations 0\n")
  # A driver whose reads time out part way: the program reads on for the rest, and takes no
  # short read as a transfer's whole.
  cli(SET SHORT_TRANSFERS=27 ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
  expect_code(0 "flash-hex through short transfers")
  expect_in(said "flash-hex through short transfers" "code bytes written 168, violations 0\n")

elseif(STEP STREQUAL "jobs")
  # Every job runs on the adapter under USB's timing, and the chip sees its own timing. Each run
  # is a process of its own, so a chip of its own: each job stands alone.
  file(WRITE ${WORK}/tmp/small.bin "Drelvan on D2XX under USB's frames")
  file(WRITE ${WORK}/tmp/eeprom.bin "data EEPROM bytes")
  # arguments, between commas | what stderr says
  set(cases
      "erase|"
      "--verify,flash-bin,Z:${WORK}/tmp/small.bin|verified 34 bytes"
      "--poll,--verify,flash-hex,${HEX}|verified 168 bytes"
      "read-hex,Z:${WORK}/tmp/read.hex|"
      "--verify,eeprom-write,Z:${WORK}/tmp/eeprom.bin|verified 17 bytes"
      "eeprom-read,Z:${WORK}/tmp/eeprom-read.bin|"
      "lock,2,--yes|")
  foreach(case IN LISTS cases)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} arguments)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${case}" ${after} -1 says)
    string(REPLACE "," ";" fields "${arguments}")
    string(REPLACE "," " " name "${arguments}")
    cli(ARGS --port ftdi --miso cts ${fields})
    expect_code(0 "${name} on ftdi")
    expect_in(said "${name} on ftdi" "violations 0\n")
    if(says)
      expect_in(err "${name} on ftdi" "${says}")
    endif()
  endforeach()

elseif(STEP STREQUAL "ports")
  cli(SET ADAPTERS=OTHER1/6,DRV00002,DRV00001 ARGS ports)
  expect_code(0 "ports")
  expect_in(out "ports" "--port ftdi:DRV00001  FT232R, synchronous bit-bang, FTDI's D2XX driver, USB 0403:6001, serial DRV00001\n"
            "--port ftdi:DRV00002  FT232R")
  string(FIND "${out}" "OTHER1" other)
  if(NOT other EQUAL -1)
    fail("ports lists a device that is not an FT232R:\n${out}")
  endif()
  # The listing opens nothing.
  string(FIND "${said}" "open " opened)
  if(NOT opened EQUAL -1)
    fail("ports opened an adapter:\n${said}")
  endif()

elseif(STEP STREQUAL "open_errors")
  # adapters | port | what stderr says
  set(cases
      "DRV00001,OTHER1/6|ftdi:WRONG|drelvan-cli: ftdi:WRONG not ready: FT232R: no adapter has the serial number WRONG (FTDI's driver lists DRV00001, OTHER1)"
      "DRV00001,OTHER1/6|ftdi:OTHER1|FT232R: the FTDI device with serial number OTHER1 is not an FT232R (D2XX type 6)"
      "OTHER1/6|ftdi|FT232R: FTDI's driver lists no FT232R adapter")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 adapters)
    list(GET fields 1 port)
    list(GET fields 2 says)
    cli(SET ADAPTERS=${adapters} ARGS --port ${port} erase)
    expect_code(1 "erase on ${port}")
    expect_in(err "erase on ${port}" "${says}")
    string(FIND "${said}" "open " opened)
    if(NOT opened EQUAL -1)
      fail("erase on ${port} opened an adapter:\n${said}")
    endif()
  endforeach()

elseif(STEP STREQUAL "unplugged")
  # An adapter gone after 20 writes at the rate the open set last, and one that stops clocking
  # then: the job ends as a lost connection, and the program lets the device go. Each of the
  # open's measurements writes at most 8 streams at its own rate, and blink.hex's flash some 35
  # transfers at the rate chosen: 20 falls in the job, however many measurements the open took.
  set(cases
      "UNPLUG_AFTER=20|ftdi: connection lost (FT232R: could not write to it (FT_IO_ERROR))|unplugged after 20 writes at the rate set last"
      "STALL_AFTER=20|ftdi: connection lost (FT232R: the adapter sent back fewer samples than were written: none within 500 ms)|close: writes ")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 setting)
    list(GET fields 1 says)
    list(GET fields 2 reported)
    cli(SET ${setting} ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
    expect_code(1 "flash-hex with ${setting}")
    expect_in(err "flash-hex with ${setting}" "${says}")
    expect_in(said "flash-hex with ${setting}" "${reported}" "close: ")
  endforeach()

elseif(STEP STREQUAL "fast_clock")
  # An adapter clocking four times faster than FTDI's rule for the figure set: the rate measured
  # at the open finds a figure four times smaller, and the chip sees its own timing.
  cli(SET CLOCK_PER_BAUD=64 ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
  expect_code(0 "flash-hex on a fast adapter")
  expect_in(err "flash-hex on a fast adapter" "verified 168 bytes")
  expect_in(said "flash-hex on a fast adapter" "code bytes written 168, violations 0\n")
  # A crystal's phases: the open aims at one sample a phase (400 000 a second at 12 MHz), or at
  # the usual rate where the adapter does not reach it (a host under Wine slow to keep it fed);
  # either way the job runs and the chip on its 12 MHz crystal sees its own timing.
  cli(ARGS --port ftdi --miso cts --crystal 12 flash-hex ${HEX})
  expect_code(0 "flash-hex --crystal 12")
  expect_in(err "flash-hex --crystal 12" "verified 168 bytes" "samples a second, as measured at the open")
  expect_in(said "flash-hex --crystal 12" "code bytes written 168, violations 0\n")

elseif(STEP STREQUAL "usb_figures")
  # The back end on the stand-in's virtual clock, USB's frames and the FIFOs modelled: every job
  # runs, its rate counted no lower than the adapter's clock, and the clock never stands inside
  # a job's stream (the program checks both); the chip sees its own timing.
  get_filename_component(figures_exe ${FIGURES} NAME)
  cli(PROGRAM ${WINE} ${app}/${figures_exe} SET VIRTUAL_CLOCK=1 ARGS "Z:${HEX}" 8k)
  message(STATUS "${out}")
  expect_code(0 "the figures on the virtual clock")
  string(REGEX MATCHALL "violations [0-9]+" violations "${said}")
  list(LENGTH violations closes)
  if(closes LESS 4)
    fail("the figures' jobs closed the adapter ${closes} times, not 4:\n${said}")
  endif()
  list(REMOVE_ITEM violations "violations 0")
  if(violations)
    fail("the chip saw its timing broken on the virtual clock:\n${said}")
  endif()

elseif(STEP STREQUAL "old_driver")
  # A driver without FT_SetUSBParameters still loads, and the job runs with its reads in the
  # driver's 4096-byte buffer.
  file(RENAME ${system32}/ftd2xx.dll ${WORK}/ftd2xx.dll.aside)
  file(COPY_FILE ${OLD} ${system32}/ftd2xx.dll)
  cli(ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
  file(RENAME ${WORK}/ftd2xx.dll.aside ${system32}/ftd2xx.dll)
  expect_code(0 "flash-hex on a driver without FT_SetUSBParameters")
  expect_in(err "flash-hex on a driver without FT_SetUSBParameters" "verified 168 bytes")
  expect_in(said "flash-hex on a driver without FT_SetUSBParameters" "code bytes written 168, violations 0\n")
  string(FIND "${said}" "usb parameters" set_sizes)
  if(NOT set_sizes EQUAL -1)
    fail("the driver without FT_SetUSBParameters was given USB parameters:\n${said}")
  endif()

elseif(STEP STREQUAL "no_driver")
  # The system folder without the driver's DLL; the decoy beside the program is still there.
  file(RENAME ${system32}/ftd2xx.dll ${WORK}/ftd2xx.dll.aside)
  cli(ARGS --port ftdi --miso cts --verify flash-hex ${HEX})
  set(flash_code "${code}")
  set(flash_err "${err}")
  cli(ARGS ports)
  file(RENAME ${WORK}/ftd2xx.dll.aside ${system32}/ftd2xx.dll)
  if(NOT flash_code STREQUAL "1")
    fail("flash-hex without ftd2xx.dll: exit ${flash_code}, not 1\n${flash_err}")
  endif()
  set(missing "drelvan-cli: the FT232R needs FTDI's D2XX driver (ftd2xx.dll), which FTDI's driver package installs\n")
  if(NOT flash_err STREQUAL missing)
    fail("flash-hex without ftd2xx.dll said\n${flash_err}\nnot\n${missing}")
  endif()
  expect_code(0 "ports without ftd2xx.dll")
  string(FIND "${out}" "ftdi" listed)
  if(NOT listed EQUAL -1)
    fail("ports without ftd2xx.dll lists an FT232R:\n${out}")
  endif()

elseif(STEP STREQUAL "window")
  # The window's COM2 on "ftdi" through the registry, COM1 on the simulated chip: the start-up
  # probe finds the adapter and the window's Flash hex button runs on it.
  get_filename_component(window_exe ${WINDOW} NAME)
  cli(PROGRAM ${XVFB} "-screen 0 1280x1024x24" ${WINE} ${app}/${window_exe} ARGS sim ftdi "Z:${HEX}")
  expect_code(0 "the window's flash hex on ftdi")
  expect_in(out "the window's flash hex on ftdi" "start-up probe: COM2")
  expect_in(said "the window's flash hex on ftdi" "open DRV00001\n" "bitmode 0x15 4\n" "code bytes written 168, violations 0\n")

elseif(STEP STREQUAL "cleanup")
  if(EXISTS ${prefix})
    execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
    execute_process(COMMAND ${WINESERVER} -w ERROR_QUIET)
  endif()
  file(REMOVE_RECURSE ${WORK})

else()
  fail("no step ${STEP}")
endif()
