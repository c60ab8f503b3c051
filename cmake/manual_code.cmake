# Writes one fenced code block of a page of the user's manual into a source file, so that a
# worked example is compiled exactly as the manual shows it (run at build time as
#   cmake -DDOC=<doc/PAGE.md> -DFIRST=<how its first line begins> -DOUT=<file>
#         -P cmake/manual_code.cmake).
# The block is the first one whose opening fence (```cpp or ```) is followed by a line that
# begins with FIRST; it ends at the next fence. A page without such a block fails the build,
# naming it.
cmake_minimum_required(VERSION 3.20)

file(READ ${DOC} page)
set(at -1)
foreach(fence "```cpp\n" "```\n")
  string(FIND "${page}" "${fence}${FIRST}" at)
  if(at GREATER_EQUAL 0)
    string(LENGTH "${fence}" skip)
    math(EXPR at "${at} + ${skip}")
    break()
  endif()
endforeach()
if(at LESS 0)
  message(FATAL_ERROR "${DOC} has no code block that begins with \"${FIRST}\"")
endif()
string(SUBSTRING "${page}" ${at} -1 rest)
string(FIND "${rest}" "\n```" end)
if(end LESS 0)
  message(FATAL_ERROR "${DOC}: the code block that begins with \"${FIRST}\" has no closing fence")
endif()
string(SUBSTRING "${rest}" 0 ${end} code)
file(WRITE ${OUT}.new "${code}\n")
# Written only when it changed, so that an edit elsewhere in the page rebuilds nothing.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
