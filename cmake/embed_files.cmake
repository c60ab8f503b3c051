# Writes a C++ source that holds text files as a list of (file name, contents), so that a
# program carries them without a file beside it (run at build time as
#   cmake -DDIR=<folder of the files> -DFILES=<name,name,...> -DOUT=<source to write>
#         -DHEADER=<header to include> -DFUNCTION=<qualified function> -P cmake/embed_files.cmake).
# The function returns `const std::vector<AppFile>&` in the order FILES gives. Every byte is
# written as \xHH, so no content can end a literal early.
cmake_minimum_required(VERSION 3.20)

string(REPLACE "," ";" FILES "${FILES}")
string(REGEX REPLACE "::[^:]*$" "" namespace "${FUNCTION}")
string(REGEX REPLACE "^.*::" "" function "${FUNCTION}")

set(body "// Made from the files of ${DIR} by cmake/embed_files.cmake: edit those files.\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${namespace} {\n\nnamespace {\n\n")
set(entries "")
set(n 0)
foreach(name ${FILES})
  if(NOT EXISTS ${DIR}/${name})
    message(FATAL_ERROR "embed_files: ${DIR}/${name} does not exist")
  endif()
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR bytes "${len} / 2")
  string(APPEND body "// ${name}\nconstexpr char kFile${n}[] =\n")
  set(at 0)
  while(at LESS len)
    string(SUBSTRING "${hex}" ${at} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND body "    \"${chunk}\"\n")
    math(EXPR at "${at} + 64")
  endwhile()
  if(len EQUAL 0)
    string(APPEND body "    \"\"\n")
  endif()
  string(APPEND body "    ;\n\n")
  string(APPEND entries "      {\"${name}\", std::string(kFile${n}, ${bytes})},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst std::vector<AppFile>& ${function}() {\n"
                   "  static const std::vector<AppFile> files = {\n${entries}  };\n"
                   "  return files;\n}\n\n}  // namespace ${namespace}\n")

file(WRITE ${OUT} "${body}")
