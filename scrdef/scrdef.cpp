/*
 * Plugs the screen layout's functions into the designer shell's table of operations, so the
 * shell's commands reach the item table, the painter and the store.
 */
#include "scrdef/scrdef.h"

#include "scrdef/design_items.h"
#include "scrdef/first_layout.h"
#include "scrdef/painting.h"
#include "scrdef/screen_store.h"

namespace scr {

namespace {

void clear_layout() { screen_design_reset(); }

void paint_layout() { repaint_rows(1, kLastLayoutRow); }

// Works on a copy of the shell's screen kind, adding the operations to it.
dsg::DesignerKind make_kind() {
  dsg::DesignerKind k = dsg::screen_designer_kind();
  k.ops.clear_layout = clear_layout;
  k.ops.table_empty = table_empty;
  k.ops.paint_layout = paint_layout;
  k.ops.item_type = choose_item_type;
  k.ops.inquire = inquire_item;
  k.ops.find_format = find_screen;
  k.ops.load_items = load_screen_items;
  k.ops.start_new_format = propose_first_layout;
  k.ops.save_format = save_screen;
  return k;
}

}  // namespace

const dsg::DesignerKind& scrdef_kind() {
  // Built on the first call; later calls return the same object.
  static const dsg::DesignerKind kind = make_kind();
  return kind;
}

void scrdef_reset() { screen_design_reset(); }

}  // namespace scr
