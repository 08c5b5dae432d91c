# The manual pages, the install tree and the Debian package.
include(GNUInstallDirs)

option(NIMBREL_MAN "Build the manual pages (needs scdoc)" ON)
set(NIMBREL_MAN_PAGES nimbrel.1 nimbrel-view.1 nimbrel-sim.1 nimbrel.5)
set(NIMBREL_BUILT_MAN_PAGES "")
if(NIMBREL_MAN)
  find_program(SCDOC scdoc)
  if(NOT SCDOC)
    message(FATAL_ERROR "scdoc builds the manual pages: install it (scripts/ensure-deps.sh does) "
                        "or configure with -DNIMBREL_MAN=OFF")
  endif()
  foreach(page IN LISTS NIMBREL_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
    set(built ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${built}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source} ${built}
                       DEPENDS ${source}
                       COMMENT "Manual page ${page}"
                       VERBATIM)
    list(APPEND NIMBREL_BUILT_MAN_PAGES ${built})
    string(REGEX MATCH "[0-9]$" section ${page})
    install(FILES ${built} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${NIMBREL_BUILT_MAN_PAGES})
endif()

install(FILES README.md docs/design.md docs/decisions.md docs/performance.md docs/unattended.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Nimbrel maintainers <maintainers@nimbrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weather forecasts by modem, made into BBS bulletins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Nimbrel dials an online weather service through a Hayes modem on a serial\n"
    "port (or a modem over TCP), plays a command script, captures each forecast\n"
    "and writes it as an ANSI (code page 437) and a plain ASCII bulletin for the\n"
    "board software. Run by hand, from cron or from a systemd timer. Includes\n"
    "nimbrel-view, which shows a bulletin in a terminal, and nimbrel-sim, a\n"
    "simulated modem and weather service for trying it without a phone line.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ansilove)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS less)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
