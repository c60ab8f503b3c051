# Installation: the programs in bin, the message catalogue in share/dbsuite, a manual page
# for each program (made from its own --help at build time) and dbsuite(5) for the files, the
# demo's application text in the documentation's examples;
# CPack makes a .deb of the same tree.
include(GNUInstallDirs)

set(DBSUITE_PROGRAMS dbrun QVLKUP scrdef repdef cmdrun dbtool dbmenu)
install(TARGETS ${DBSUITE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The catalogue's source is wrapped as a C++ raw string for the built-in copy; the installed
# file is the catalogue text alone.
set(catalogue_source ${PROJECT_SOURCE_DIR}/sysfiles/messages.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalogue_source})
file(READ ${catalogue_source} catalogue)
string(REGEX REPLACE "^R\"catalogue\\(\n" "" catalogue "${catalogue}")
string(REGEX REPLACE "\\)catalogue\"[ \n]*$" "" catalogue "${catalogue}")
file(WRITE ${CMAKE_BINARY_DIR}/share/messages.txt "${catalogue}")
install(FILES ${CMAKE_BINARY_DIR}/share/messages.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/dbsuite)
# The demo's application as text files, the example of an application kept as text (dbtool
# demo carries its own copy; these are for reading and for import-app).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/demo_app/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/demo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/demo_setup/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/demo-setup)

set(man_summary_dbrun "run an application's screens over its blocks")
set(man_summary_scrdef "paint an application's screens")
set(man_summary_repdef "paint an application's reports")
set(man_summary_cmdrun "run a command file")
set(man_summary_dbtool "lay out, check, load, export and print dbsuite installations")
set(man_summary_dbmenu "sign on to an installation's menu")
set(man_pages)
foreach(p dbrun scrdef repdef cmdrun dbtool dbmenu)
  set(page ${CMAKE_BINARY_DIR}/man/${p}.1)
  set(subs)
  if(p STREQUAL "dbtool")
    set(subs auto)
  endif()
  # The program's page of the user's manual follows its usage text, where it has one.
  set(doc "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/doc/${p}.md)
    set(doc ${PROJECT_SOURCE_DIR}/doc/${p}.md)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${p}> -DNAME=${p}
            "-DSUMMARY=${man_summary_${p}}" -DOUT=${page} "-DSUBCOMMANDS=${subs}"
            -DDOC=${doc} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake
    DEPENDS ${p} ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake
            ${PROJECT_SOURCE_DIR}/cmake/md_to_roff.cmake ${doc}
    COMMENT "Manual page ${p}(1)" VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
# dbsuite(5), the installation's files, is the manual's page of them.
set(files_page ${CMAKE_BINARY_DIR}/man/dbsuite.5)
add_custom_command(OUTPUT ${files_page}
  COMMAND ${CMAKE_COMMAND} -DNAME=dbsuite "-DSUMMARY=the files of a dbsuite installation"
          -DOUT=${files_page} -DDOC=${PROJECT_SOURCE_DIR}/doc/dbsuite.md
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake ${PROJECT_SOURCE_DIR}/cmake/md_to_roff.cmake
          ${PROJECT_SOURCE_DIR}/doc/dbsuite.md
  COMMENT "Manual page dbsuite(5)" VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${man_pages} ${files_page})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${files_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbsuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "character-screen application builder for Linux terminals")
set(CPACK_PACKAGE_CONTACT "dbsuite developers <dbsuite@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
