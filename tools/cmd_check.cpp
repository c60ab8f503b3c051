#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_check(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool check: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
