#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_rebuild(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool rebuild: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
