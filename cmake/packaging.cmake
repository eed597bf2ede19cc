# What the install puts beside the programs, and the packages made from the install with CPack:
#   Linux:   cmake --install DIR, and `cpack` in DIR for the Debian package
#   Windows: `cpack` in the cross build for the player's archive: vornakupd.exe and its read-me
#            at the top, to be unpacked into the add-on folder
set(VORNAK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # Notepad on every Windows a player may have reads UTF-8 with a byte order mark and CRLF lines.
  foreach(language EN KO)
    configure_file(${VORNAK_PACKAGING_DIR}/windows/README-${language}.txt
      ${PROJECT_BINARY_DIR}/packaging/README-${language}.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README-${language}.txt DESTINATION .)
  endforeach()
else()
  # The program's name in the programs' folder links to the program in its own folder.
  file(RELATIVE_PATH vornak_link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${VORNAK_INSTALL_PROGRAM_DIR}/vornakupd)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/bin)
  file(CREATE_LINK ${vornak_link_target} ${PROJECT_BINARY_DIR}/packaging/bin/vornakupd SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/bin/vornakupd DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The desktop entry starts the program through this launcher, which turns the folder a file
  # manager hands over ("Open With") into --dir.
  install(PROGRAMS ${VORNAK_PACKAGING_DIR}/linux/vornakupd-open
    DESTINATION ${VORNAK_INSTALL_PROGRAM_DIR})
  configure_file(${VORNAK_PACKAGING_DIR}/linux/vornakupd.desktop
    ${PROJECT_BINARY_DIR}/packaging/vornakupd.desktop @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/vornakupd.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/vornakupd.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/vornakupd-48.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME vornakupd.png)

  # Manual pages, compressed as Debian installs them.
  find_program(VORNAK_GZIP gzip REQUIRED)
  set(vornak_man_pages)
  foreach(page vornakupd.1 vornak-mklist.1)
    set(page_source ${PROJECT_SOURCE_DIR}/docs/${page})
    set(page_output ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz)
    add_custom_command(OUTPUT ${page_output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
      COMMAND ${VORNAK_GZIP} -9n -c ${page_source} > ${page_output}
      DEPENDS ${page_source} VERBATIM)
    list(APPEND vornak_man_pages ${page_output})
  endforeach()
  add_custom_target(vornak-man-pages ALL DEPENDS ${vornak_man_pages})
  install(FILES ${vornak_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(vornak_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vornakupd)
  install(FILES ${VORNAK_PACKAGING_DIR}/linux/copyright DESTINATION ${vornak_doc_dir})
  # A native package's change log, compressed as Debian installs it.
  set(vornak_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${vornak_changelog}
    COMMAND ${VORNAK_GZIP} -9n -c ${VORNAK_PACKAGING_DIR}/linux/changelog > ${vornak_changelog}
    DEPENDS ${VORNAK_PACKAGING_DIR}/linux/changelog VERBATIM)
  add_custom_target(vornak-changelog ALL DEPENDS ${vornak_changelog})
  install(FILES ${vornak_changelog} DESTINATION ${vornak_doc_dir})
endif()

set(CPACK_PACKAGE_NAME vornakupd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORNAK")
set(CPACK_PACKAGE_CONTACT "VORNAK Updater developers <vornakupd@vornak.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the VORNAK map add-on up to date")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # No folder around the files: the player unpacks the archive into the add-on folder itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME vornakupd-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  # The package installs where the program was built to look for itself.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION "VORNAK Updater fetches the VORNAK map add-on's list of\n\
files from its map data server, checks every local file by its MD5 digest\n\
and downloads what is missing or changed, in a window or in the console.\n\
vornak-mklist writes that list for a publisher.")
endif()
include(CPack)
