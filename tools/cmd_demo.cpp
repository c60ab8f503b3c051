#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_demo(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool demo: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
