// dbtool: installations, the calling program, checks, import and export.
#include <iostream>

#include "tools/dbtool.h"

int main(int argc, char** argv) {
  dbtool::ToolIo io{std::cout, std::cerr};
  return dbtool::dbtool_main(argc, argv, io);
}
