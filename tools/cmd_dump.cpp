#include "tools/dbtool.h"

#include <ostream>

namespace dbtool {

int cmd_dump(const std::vector<std::string>& args, ToolIo& io) {
  (void)args;
  io.err << "dbtool dump: not available yet\n";
  return kExitFinding;
}

}  // namespace dbtool
