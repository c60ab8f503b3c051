// painting: the screen designer's operations behind Add, Change, Delete, Move and Inquire.
// The user points at a place with the cursor choice and works on one item there: a field
// with its own prompt, a free prompt, a special display or a whole line. Everything works
// on the item table (design_items.h); nothing reaches the store before Save.
//
// F1 at any step abandons the operation and leaves the table as it was. Every operation
// that changes the table sets the designer's changed flag and repaints the rows it touched.
#pragma once

namespace scr {

// The item-type choice of Add, Change, Delete and Move ("Line" only for Add and Delete):
// shows the chosen type on row 1 at column label_length + 3 and runs the operation for
// the current command letter.
void choose_item_type(int label_length);

// Inquire: describes the item at the chosen position on row 23 and waits for a key.
void inquire_item();

}  // namespace scr
