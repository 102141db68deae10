# What `cmake --install` puts where, and the packages CPack makes of it:
#   cmake --build --preset default --target package   build/default/drelvan_<version>_amd64.deb
#   cmake --build --preset windows --target package   build/windows/drelvan-<version>-win64.zip
# Included at the end of the top-level CMakeLists.txt, so every program target exists by now.

include(GNUInstallDirs)

if(WIN32)
  # The zip holds one folder with the programs beside their documents.
  set(drelvan_bin_dir .)
  set(drelvan_doc_dir .)
  set(drelvan_licence_name LICENSE.txt)
else()
  set(drelvan_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(drelvan_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/drelvan)
  set(drelvan_licence_name LICENSE)
endif()

# The window programs exist only where a window toolkit is built (Qt on Linux, Win32 on Windows).
foreach(program drelvan drelvan-demo drelvan-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${drelvan_bin_dir})
  endif()
endforeach()

install(FILES README.md DESTINATION ${drelvan_doc_dir})
install(FILES LICENSE DESTINATION ${drelvan_doc_dir} RENAME ${drelvan_licence_name})
install(DIRECTORY examples/blink DESTINATION ${drelvan_doc_dir}/examples
        PATTERN build EXCLUDE
        PATTERN "*.vcd" EXCLUDE)

if(NOT WIN32)
  if(TARGET drelvan)
    install(FILES packaging/drelvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES packaging/icons/drelvan.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
    install(FILES packaging/icons/drelvan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()

  # The manual page, with the version filled in, compressed as Debian wants it: gzip -9 without
  # the name and time stamp, so the same page makes the same bytes.
  find_program(DRELVAN_GZIP gzip REQUIRED)
  set(drelvan_manual ${CMAKE_CURRENT_BINARY_DIR}/packaging/drelvan-cli.1)
  set(DRELVAN_VERSION ${PROJECT_VERSION})
  configure_file(packaging/drelvan-cli.1 ${drelvan_manual} @ONLY)
  add_custom_command(OUTPUT ${drelvan_manual}.gz
                     COMMAND ${DRELVAN_GZIP} -9 -n -f -k ${drelvan_manual}
                     DEPENDS ${drelvan_manual}
                     COMMENT "Compressing the manual page drelvan-cli.1"
                     VERBATIM)
  add_custom_target(drelvan_manual ALL DEPENDS ${drelvan_manual}.gz)
  install(FILES ${drelvan_manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The FT232R for the plugdev group (--port ftdi), where udev reads its rules.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES packaging/60-drelvan-ft232r.rules DESTINATION lib/udev/rules.d)
  endif()

  # Debian's machine-readable copyright file, its licence text taken from LICENSE.
  file(READ LICENSE drelvan_licence)
  string(REGEX MATCH "Permission .*" drelvan_permission "${drelvan_licence}")
  string(STRIP "${drelvan_permission}" drelvan_permission)
  string(REPLACE "\n\n" "\n.\n" drelvan_permission "${drelvan_permission}")
  string(REPLACE "\n" "\n " drelvan_permission "${drelvan_permission}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: Ombrix Drelvan\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 the Ombrix Drelvan developers\n"
       "License: Expat\n"
       " ${drelvan_permission}\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright DESTINATION ${drelvan_doc_dir})
endif()

set(CPACK_PACKAGE_NAME drelvan)
set(CPACK_PACKAGE_VENDOR "the Ombrix Drelvan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AT89S8252 flash programmer on a bare PC serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Erases an AT89S8252 microcontroller and writes an Intel HEX file or a raw
binary image into its 8 KB of flash through the chip's serial programming
interface, with no programming device: the chip's pins hang on a PC serial
port whose control lines the program moves one level at a time (DTR is the
reset, RTS the serial clock, the transmit line moved by break the data).
It lists every address and byte it sends.

The package holds the window program drelvan, drelvan-demo (the same window
on a simulated chip), the command line drelvan-cli with its manual page, and
an example program for the chip.

Licensed under the MIT licence.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME drelvan-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER
      "the Ombrix Drelvan developers <drelvan@example.org>"
      CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Depends field: the packages of the shared libraries the programs link, by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gtkwave | pulseview, sigrok-cli, sdcc")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
