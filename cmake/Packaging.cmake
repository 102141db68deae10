# What `cmake --install` puts where, and the packages CPack makes of it:
#   cmake --build --preset default --target package   build/default/drelvan_<version>-<revision>_amd64.deb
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
set(drelvan_programs)
foreach(program drelvan drelvan-demo drelvan-cli)
  if(TARGET ${program})
    list(APPEND drelvan_programs ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${drelvan_bin_dir})
  endif()
endforeach()

install(FILES README.md DESTINATION ${drelvan_doc_dir})
# The README's links lead into docs/ (the reference, the wiring and its pictures), so docs/ goes
# beside it.
install(DIRECTORY docs/ DESTINATION ${drelvan_doc_dir}/docs)
if(WIN32)
  install(FILES LICENSE DESTINATION ${drelvan_doc_dir} RENAME ${drelvan_licence_name})
endif()
install(DIRECTORY examples/blink DESTINATION ${drelvan_doc_dir}/examples
        PATTERN build EXCLUDE
        PATTERN "*.vcd" EXCLUDE)

if(NOT WIN32)
  if(TARGET drelvan)
    install(FILES packaging/drelvan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES packaging/icons/drelvan.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
    install(FILES packaging/icons/drelvan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()

  # The package's version and date come from the newest entry of the Debian changelog, which
  # must be for this release of the project: 0.1.0-1 is the first package of 0.1.0.
  set(drelvan_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${drelvan_changelog})
  set(drelvan_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(STRINGS ${drelvan_changelog} drelvan_changelog_head LIMIT_COUNT 1)
  file(STRINGS ${drelvan_changelog} drelvan_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT drelvan_changelog_head MATCHES "^drelvan \\(([^)]+)-([^)-]+)\\) "
     OR NOT drelvan_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], [0-9]+ (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]+ ")
    message(FATAL_ERROR "${drelvan_changelog}: its first entry should start \"drelvan (<version>-<revision>) \" "
                        "and end \" -- name <address>  Sun, 20 Dec 2026 12:00:00 +0000\"")
  endif()
  string(REGEX MATCH "^drelvan \\(([^)]+)-([^)-]+)\\) " _ "${drelvan_changelog_head}")
  set(drelvan_changelog_version ${CMAKE_MATCH_1})
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
  # Its date, as the manual pages and the AppStream release give it: 2026-12-20.
  string(REGEX MATCH ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " _ "${drelvan_changelog_trailer}")
  set(drelvan_year ${CMAKE_MATCH_3})
  math(EXPR drelvan_day "100 + ${CMAKE_MATCH_1}")
  list(FIND drelvan_months ${CMAKE_MATCH_2} drelvan_month)
  math(EXPR drelvan_month "101 + ${drelvan_month}")
  string(SUBSTRING ${drelvan_day} 1 2 drelvan_day)
  string(SUBSTRING ${drelvan_month} 1 2 drelvan_month)
  set(DRELVAN_RELEASE_DATE ${drelvan_year}-${drelvan_month}-${drelvan_day})
  # What tools/package looks for: build/default/drelvan_<this>_amd64.deb.
  set(DRELVAN_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE} CACHE INTERNAL
      "The version of the Debian package")

  find_program(DRELVAN_GZIP gzip REQUIRED)
  set(drelvan_packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${drelvan_packaging_dir})

  # For software centres: the application, and the FT232R that the udev rule opens, so that
  # plugging one in can offer the package. Its release is the changelog's.
  if(TARGET drelvan)
    set(DRELVAN_VERSION ${PROJECT_VERSION})
    set(DRELVAN_DATE ${DRELVAN_RELEASE_DATE})
    configure_file(packaging/drelvan.metainfo.xml ${drelvan_packaging_dir}/org.example.drelvan.metainfo.xml @ONLY)
    install(FILES ${drelvan_packaging_dir}/org.example.drelvan.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()

  # The manual pages, their headers filled in by the build with the release they document.
  set(drelvan_manuals drelvan-cli.1)
  if(TARGET drelvan)
    list(APPEND drelvan_manuals drelvan.1 drelvan-demo.1)
  endif()
  set(drelvan_manual_files)
  foreach(manual IN LISTS drelvan_manuals)
    set(configured ${drelvan_packaging_dir}/${manual})
    add_custom_command(OUTPUT ${configured}.gz
                       BYPRODUCTS ${configured}
                       COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/${manual} -DOUT=${configured}
                               -DVERSION=${PROJECT_VERSION} -DDATE=${DRELVAN_RELEASE_DATE} -DGZIP=${DRELVAN_GZIP}
                               -P ${PROJECT_SOURCE_DIR}/cmake/ConfigureManual.cmake
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${manual} ${PROJECT_SOURCE_DIR}/cmake/ConfigureManual.cmake
                       COMMENT "Filling in and compressing the manual page ${manual}"
                       VERBATIM)
    list(APPEND drelvan_manual_files ${configured}.gz)
  endforeach()
  add_custom_target(drelvan_manual ALL DEPENDS ${drelvan_manual_files})
  install(FILES ${drelvan_manual_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The Debian changelog, compressed the same way.
  add_custom_command(OUTPUT ${drelvan_packaging_dir}/changelog.Debian.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${drelvan_changelog} ${drelvan_packaging_dir}/changelog.Debian
                     COMMAND ${DRELVAN_GZIP} -9 -n -f ${drelvan_packaging_dir}/changelog.Debian
                     DEPENDS ${drelvan_changelog}
                     COMMENT "Compressing the Debian changelog"
                     VERBATIM)
  add_custom_target(drelvan_changelog ALL DEPENDS ${drelvan_packaging_dir}/changelog.Debian.gz)
  install(FILES ${drelvan_packaging_dir}/changelog.Debian.gz DESTINATION ${drelvan_doc_dir})

  # The package is built for its users, not for Debian's archive: no bug asked for it.
  install(FILES packaging/drelvan.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME drelvan)

  # The FT232R for the plugdev group and the user at the console (--port ftdi), in the folder
  # where Debian 12's udev and its packages keep their rules. It stays there whatever the install
  # prefix, since udev looks under no prefix such as /usr/local.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(DRELVAN_UDEV_RULES_DIR /lib/udev/rules.d CACHE PATH "Where udev reads the rules of packages")
    install(FILES packaging/60-drelvan-ft232r.rules DESTINATION ${DRELVAN_UDEV_RULES_DIR})
  endif()

  # Debian's machine-readable copyright file, its licence text taken from LICENSE.
  file(READ LICENSE drelvan_licence)
  string(REGEX MATCH "Permission .*" drelvan_permission "${drelvan_licence}")
  string(STRIP "${drelvan_permission}" drelvan_permission)
  string(REPLACE "\n\n" "\n.\n" drelvan_permission "${drelvan_permission}")
  string(REPLACE "\n" "\n " drelvan_permission "${drelvan_permission}")
  file(WRITE ${drelvan_packaging_dir}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: Ombrix Drelvan\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 the Ombrix Drelvan developers\n"
       "License: Expat\n"
       " ${drelvan_permission}\n")
  install(FILES ${drelvan_packaging_dir}/copyright DESTINATION ${drelvan_doc_dir})

  # Stripped as Debian strips them: no debug information, and no compiler notes (.comment).
  foreach(program IN LISTS drelvan_programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${drelvan_bin_dir}/$<TARGET_FILE_NAME:${program}>\"
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
          message(FATAL_ERROR \"objcopy --remove-section=.comment failed on ${program} (\${result})\")
        endif()
      endif()")
  endforeach()

  # A package whose changelog is for another release would carry the wrong history: the
  # package refuses to be made until the changelog has an entry for this version.
  if(NOT drelvan_changelog_version STREQUAL PROJECT_VERSION)
    set(drelvan_version_check ${drelvan_packaging_dir}/CheckChangelogVersion.cmake)
    file(WRITE ${drelvan_version_check}
         "message(FATAL_ERROR \"${drelvan_changelog}:1: the newest entry is for ${drelvan_changelog_version}, "
         "the project is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}-1\")\n")
    set(CPACK_PRE_BUILD_SCRIPTS ${drelvan_version_check})
  endif()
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
on a simulated chip), the command line drelvan-cli, their manual pages, and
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
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # drelvan_<version>-<revision>_amd64.deb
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
