// dbrun: the full runtime.
#include "runtime/startup.h"

int main(int argc, char** argv) { return dbrun::runtime_main(argc, argv, dbrun::Variant::Full); }
