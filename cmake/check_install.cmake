# Installs the build into a DESTDIR and runs the installed suite there (run by CTest as
#   cmake -DBUILD_DIR=<build> -DWORK=<scratch directory> -DSOURCE_DIR=<source>
#         -P cmake/check_install.cmake):
# the programs, the message catalogue, the manual pages and the demo's text files land in
# their places, each page holding every heading of its page of the user's manual (doc/); the
# installed dbtool lays out the demo, starts a headless dbrun on it that ends normally, and
# lays out an installation from the installed message catalogue.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{DESTDIR} ${WORK}/dest)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(usr ${WORK}/dest/usr)
foreach(f bin/dbrun bin/QVLKUP bin/scrdef bin/repdef bin/cmdrun bin/dbtool bin/dbmenu
          share/dbsuite/messages.txt share/man/man1/dbrun.1 share/man/man1/scrdef.1
          share/man/man1/repdef.1 share/man/man1/cmdrun.1 share/man/man1/dbtool.1
          share/man/man1/dbmenu.1 share/man/man5/dbsuite.5
          share/doc/dbsuite/examples/demo/CUST.dict
          share/doc/dbsuite/examples/demo-setup/MAIN.MNU)
  if(NOT EXISTS ${usr}/${f})
    message(FATAL_ERROR "not installed: /usr/${f}")
  endif()
endforeach()

foreach(page man1/dbrun.1 man1/scrdef.1 man1/repdef.1 man1/cmdrun.1 man1/dbtool.1
             man1/dbmenu.1 man5/dbsuite.5)
  get_filename_component(name ${page} NAME_WE)
  file(READ ${usr}/share/man/${page} roff)
  string(REPLACE "\\fB" "" roff "${roff}")
  string(REPLACE "\\fR" "" roff "${roff}")
  file(STRINGS ${SOURCE_DIR}/doc/${name}.md headings REGEX "^#+ ")
  if(NOT headings)
    message(FATAL_ERROR "doc/${name}.md has no heading")
  endif()
  foreach(h ${headings})
    string(REGEX REPLACE "^#+ +" "" title "${h}")
    string(REPLACE "`" "" title "${title}")
    string(FIND "${roff}" "\"${title}\"" at)
    if(at LESS 0)
      message(FATAL_ERROR "/usr/share/man/${page} lacks the heading \"${title}\" of doc/${name}.md")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${usr}/bin/dbtool demo ${WORK}/inst RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed dbtool demo failed: ${rc} ${err}")
endif()

file(WRITE ${WORK}/keys "MAIN{ENTER}{ENTER}{F10}\n")
set(ENV{DBSUITE_CONSOLE} headless)
set(ENV{DBSUITE_KEYS} ${WORK}/keys)
execute_process(COMMAND ${usr}/bin/dbtool run dbrun --root ${WORK}/inst --block CUST1
                        --title CUSTOMERS
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "NORMAL TERM")
  message(FATAL_ERROR "installed dbrun did not end normally: ${rc}\n${out}${err}")
endif()

# dbtool init reads the installed catalogue: a line it cannot take is refused, naming it.
file(APPEND ${usr}/share/dbsuite/messages.txt "not a message line\n")
execute_process(COMMAND ${usr}/bin/dbtool init ${WORK}/inst2 RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "share/dbsuite/messages.txt")
  message(FATAL_ERROR "installed dbtool init did not read the installed catalogue: ${rc} ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
message("installed and ran from ${usr}")
