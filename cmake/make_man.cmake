# Writes the manual page of one program from its own usage text, so that the page and
# `PROGRAM --help` never disagree, followed by the program's page of the user's manual
# (run at build time as
#   cmake -DPROGRAM=<executable> -DNAME=<name> -DSUMMARY=<one line> -DOUT=<page> [-DSUBCOMMANDS=a;b|auto]
#         [-DDOC=<doc/NAME.md>] -DVERSION=<version> -P cmake/make_man.cmake).
# The usage text is set verbatim (.nf) under DESCRIPTION; with SUBCOMMANDS each one's
# `PROGRAM SUB --help` follows under COMMANDS; then the sections of DOC.
# Without PROGRAM the page is a file-format page (section 5): NAME, then DOC alone.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/md_to_roff.cmake)

set(manual "")
if(DOC)
  file(READ ${DOC} markdown)
  md_to_roff("${markdown}" manual)
endif()
string(TOUPPER "${NAME}" upper)

if(NOT PROGRAM)
  file(WRITE ${OUT} ".TH ${upper} 5 \"\" \"dbsuite ${VERSION}\" \"dbsuite\"\n.SH NAME\n${NAME} \\- ${SUMMARY}\n${manual}.SH SEE ALSO\n.BR dbrun (1),\n.BR scrdef (1),\n.BR repdef (1),\n.BR cmdrun (1),\n.BR dbtool (1),\n.BR dbmenu (1)\n")
  return()
endif()

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  # A line that begins with . or ' would be taken as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage RESULT_VARIABLE rc
                ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()
# SUBCOMMANDS=auto: the commands the usage text lists, one per line "  NAME  summary".
if(SUBCOMMANDS STREQUAL "auto")
  set(SUBCOMMANDS "")
  string(REGEX MATCHALL "\n  [a-z][a-z-]*  " found "${usage}")
  foreach(f ${found})
    string(STRIP "${f}" f)
    list(APPEND SUBCOMMANDS "${f}")
  endforeach()
endif()
roff_escape("${usage}" usage)
set(page ".TH ${upper} 1 \"\" \"dbsuite ${VERSION}\" \"dbsuite\"\n.SH NAME\n${NAME} \\- ${SUMMARY}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${usage}.fi\n")
if(SUBCOMMANDS)
  string(APPEND page ".SH COMMANDS\n")
  foreach(sub ${SUBCOMMANDS})
    execute_process(COMMAND ${PROGRAM} ${sub} --help OUTPUT_VARIABLE text ERROR_QUIET)
    roff_escape("${text}" text)
    string(APPEND page ".SS ${sub}\n.nf\n${text}.fi\n")
  endforeach()
endif()
string(APPEND page "${manual}.SH SEE ALSO\n")
set(others dbrun scrdef repdef cmdrun dbtool dbmenu)
list(REMOVE_ITEM others ${NAME})
foreach(o ${others})
  string(APPEND page ".BR ${o} (1),\n")
endforeach()
string(APPEND page ".BR dbsuite (5)\n")
file(WRITE ${OUT} "${page}")
