// QVLKUP: the lookup runtime that dbrun starts for cross-file lookups; the same runtime with
// only Inquire and Show offered and the key handed back to the caller.
#include "runtime/startup.h"

int main(int argc, char** argv) {
  return dbrun::runtime_main(argc, argv, dbrun::Variant::Lookup);
}
