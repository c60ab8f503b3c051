/*
 * Connects the designer shell's commands to the report designer's functions through a table of
 * operations. The table is built once and then handed out by reference, while the report data it
 * works on can be reset separately.
 */
#include "repdef/repdef.h"

#include "repdef/report_items.h"
#include "repdef/report_painting.h"
#include "repdef/report_store.h"

namespace rep {

namespace {

// The shell's width is derived from the form size, so it is set after the reset has restored the
// default size.
void clear_layout() {
  report_design_reset();
  dsg::designer_state().form_width = form_width(report_design().form_size);
}

dsg::DesignerKind make_kind() {
  dsg::DesignerKind k = dsg::report_designer_kind();
  k.ops.clear_layout = clear_layout;
  k.ops.table_empty = table_empty;
  k.ops.paint_layout = paint_window;
  k.ops.item_type = choose_item_type;
  k.ops.inquire = inquire_item;
  k.ops.find_format = find_report;
  k.ops.load_items = load_report_items;
  k.ops.start_new_format = start_new_report;
  k.ops.save_format = save_report;
  k.ops.browse_formats = browse_reports;
  return k;
}

}  // namespace

const dsg::DesignerKind& repdef_kind() {
  static const dsg::DesignerKind kind = make_kind();
  return kind;
}

void repdef_reset() { report_design_reset(); }

}  // namespace rep
