// repdef: the report designer.
#include "repdef/repdef.h"

int main(int argc, char** argv) {
  rep::repdef_reset();
  return dsg::designer_main(argc, argv, rep::repdef_kind());
}
