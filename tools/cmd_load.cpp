#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_load(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool load: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
