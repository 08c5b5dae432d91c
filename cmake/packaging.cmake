# The manual pages, the install tree and the Debian package.
include(GNUInstallDirs)

# Manual pages and the changelog are installed compressed, as Debian's
# policy asks (gzip -9n: no name and no time inside, so every build gives
# the same bytes).
find_program(GZIP gzip REQUIRED)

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
    add_custom_command(OUTPUT ${built} ${built}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source} ${built}
                       COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$1.gz\"" ${GZIP} ${built}
                       DEPENDS ${source}
                       COMMENT "Manual page ${page}"
                       VERBATIM)
    list(APPEND NIMBREL_BUILT_MAN_PAGES ${built})
    string(REGEX MATCH "[0-9]$" section ${page})
    install(FILES ${built}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${NIMBREL_BUILT_MAN_PAGES})
endif()

# The documents keep the source's layout below the doc folder, so that the
# README's links (docs/unattended.md, sim/README.md, examples/...) and the
# manual pages' paths name files that are there.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/design.md docs/decisions.md docs/performance.md docs/reliability.md docs/unattended.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/sim)
install(DIRECTORY docs/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/pictures)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_CONTACT "Nimbrel maintainers <maintainers@nimbrel.invalid>")

# The changelog (CHANGELOG, in Debian's format; a native package's is
# changelog.gz) and the licence in Debian's machine-readable copyright
# format, its text taken from LICENSE: each line indented, an empty one " .".
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/CHANGELOG ${changelog_gz}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
                   VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE NIMBREL_LICENSE_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" NIMBREL_LICENSE_TEXT "${NIMBREL_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" NIMBREL_LICENSE_TEXT "${NIMBREL_LICENSE_TEXT}")
string(REPLACE "\n\n" "\n.\n" NIMBREL_LICENSE_TEXT "${NIMBREL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " NIMBREL_LICENSE_TEXT " ${NIMBREL_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
# The https source needs the certificates of the authorities to trust;
# ansilove draws the demo's pictures of the bulletins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, ansilove")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS less)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
