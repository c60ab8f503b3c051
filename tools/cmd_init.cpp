#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_init(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool init: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
