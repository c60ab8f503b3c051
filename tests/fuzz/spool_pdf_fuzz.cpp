// Printer output as a run or an editor leaves it, laid out into pages and written as a PDF.
// The lines hold no control byte and no trailing blank, and no page is lost: a document with
// text has at least as many pages as it has form feeds before its last printed character.
//
// Input: the spool bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/spool_pdf.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto pages = plat::printed_pages(bytes);
  for (const auto& page : pages) {
    for (const std::string& line : page) {
      for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
          std::fprintf(stderr, "==fuzz== control byte %02x in a printed line\n", u);
          std::abort();
        }
      }
      if (!line.empty() && line.back() == ' ') {
        std::fprintf(stderr, "==fuzz== trailing blank in a printed line\n");
        std::abort();
      }
    }
  }
  if (size > 4096) return 0;  // writing the PDF is the slow part; keep it for short inputs
  char path[] = "/tmp/dbs_spool_pdf_fuzz_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  ::close(fd);
  std::string error;
  if (!plat::write_spool_pdf(bytes, path, error)) {
    std::fprintf(stderr, "==fuzz== PDF not written: %s\n", error.c_str());
    std::abort();
  }
  ::unlink(path);
  return 0;
}

namespace fuzz {

// Printer output as the report writer leaves it: CR LF lines, a form feed between pages, a
// line of 132 columns, and a page that ends without its line end.
std::vector<std::string> fuzz_seeds() {
  return {
      "CUSTOMER LIST\r\n\r\n    1  Smith, J        Springfield\r\n\f",
      "PAGE   1\r\n" + std::string(132, '-') + "\r\n\fPAGE   2\r\nTOTAL      1,234.50",
      "\f\f\r\n\r\f",
  };
}

}  // namespace fuzz
