#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_create(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool create: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
