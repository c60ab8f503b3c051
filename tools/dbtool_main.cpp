// dbtool: installations, the calling program, checks, import and export.
#include <iostream>

#include "platform/dosfile.h"
#include "tools/dbtool.h"

int main(int argc, char** argv) {
  dbtool::ToolIo io{std::cout, std::cerr, plat::dos_is_terminal(1), plat::dos_is_terminal(2)};
  return dbtool::dbtool_main(argc, argv, io);
}
