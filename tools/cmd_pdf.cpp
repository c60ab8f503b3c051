// dbtool pdf: a spool file or printer output turned into a PDF of the pages it prints.
#include <fstream>
#include <ostream>
#include <sstream>

#include "platform/spool_pdf.h"
#include "tools/dbtool.h"

namespace dbtool {

namespace {

// SPOOL with its extension replaced by ".pdf" (P01.Prt -> P01.pdf), or ".pdf" added.
std::string default_pdf_name(const std::string& spool) {
  const size_t slash = spool.rfind('/');
  const size_t dot = spool.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 &&
                             (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? spool.substr(0, dot) : spool) + ".pdf";
}

}  // namespace

int cmd_pdf(const Invocation& in, ToolIo& io) {
  const std::string& spool = in.args.positional[0];
  const std::string out =
      in.args.positional.size() > 1 ? in.args.positional[1] : default_pdf_name(spool);
  if (out == spool) {
    io.err << "dbtool pdf: the PDF would replace the spool file " << spool << "\n";
    return kExitFinding;
  }
  std::ifstream file(spool, std::ios::binary);
  if (!file) {
    io.err << "dbtool pdf: cannot read " << spool << "\n";
    return kExitFinding;
  }
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  std::string error;
  if (!plat::write_spool_pdf(text, out, error)) {
    io.err << "dbtool pdf: " << error << "\n";
    return kExitFinding;
  }
  const auto pages = plat::printed_pages(text);
  const size_t count = pages.empty() ? 1 : pages.size();
  io.err << "dbtool pdf: " << count << (count == 1 ? " page" : " pages") << " to " << out << "\n";
  return kExitOk;
}

}  // namespace dbtool
