/*
 * Gives tests a scratch directory, an in-process run of the tool with its output captured, and
 * whole-file reads and writes in binary mode, so that bytes compare exactly.
 */
#include "tests/support/tools.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "program/program_reset.h"
#include "tools/dbtool.h"

namespace dbtool {

TempDir::TempDir() {
  char tmpl[] = "/tmp/dbtool_test_XXXXXX";
  // mkdtemp rewrites the X's in place, so the template must be a writable array.
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path, ec);
}

ToolResult run_dbtool(std::vector<const char*> args) {
  dbs::reset_program_state();
  args.insert(args.begin(), "dbtool");
  std::ostringstream out, err;
  ToolIo io{out, err};
  ToolResult r;
  r.code = dbtool_main(static_cast<int>(args.size()), args.data(), io);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace dbtool
