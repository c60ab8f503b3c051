#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_run(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool run: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
