// scrdef: the screen designer as the designer shell sees it: the shell's data for screens
// and the screen designer's operations behind its commands.
#pragma once

#include "designer/designer.h"

namespace scr {

// The screen designer's kind: dsg::screen_designer_kind() with its operations filled in.
const dsg::DesignerKind& scrdef_kind();

// Resets the screen designer's own state (the item table) for a new run.
void scrdef_reset();

}  // namespace scr
