// scrdef: the screen designer.
#include "scrdef/scrdef.h"

int main(int argc, char** argv) {
  scr::scrdef_reset();
  return dsg::designer_main(argc, argv, scr::scrdef_kind());
}
