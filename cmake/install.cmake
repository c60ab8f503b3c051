# Installation: the programs in bin, the message catalogue in share/dbsuite, a manual page
# for each program (made from its own --help at build time) and dbsuite(5) for the files;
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
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${p}> -DNAME=${p}
            "-DSUMMARY=${man_summary_${p}}" -DOUT=${page} "-DSUBCOMMANDS=${subs}"
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake
    DEPENDS ${p} ${PROJECT_SOURCE_DIR}/cmake/make_man.cmake
    COMMENT "Manual page ${p}(1)" VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/dbsuite.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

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
