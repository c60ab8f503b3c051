// repdef: the report designer as the designer shell sees it: the shell's data for reports
// and the report designer's operations behind its commands.
#pragma once

#include "designer/designer.h"

namespace rep {

// The report designer's kind: dsg::report_designer_kind() with its operations filled in.
const dsg::DesignerKind& repdef_kind();

// Resets the report designer's own state (the item table and layout) for a new run.
void repdef_reset();

}  // namespace rep
