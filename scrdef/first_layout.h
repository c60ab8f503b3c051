// first_layout: the layout the screen designer proposes for a brand-new screen, built from
// the block's file dictionary field by field. Each field is placed with its automatic
// prompt and the user keeps it or not; kept fields fill the rows from row 4 down, two to a
// row while they are narrow, until row 22.
#pragma once

namespace scr {

// Runs the generator on the empty item table of a new screen. F1 at a question ends it with
// what was kept so far. A full table (A019) ends it too and keeps every field already kept.
void propose_first_layout();

}  // namespace scr
