// report_painting: the report designer's operations behind Add, Change, Delete, Move and
// Inquire. The user points at a place of the layout with the cursor choice and works on one
// item there (a field or total, a prompt, a special display), on a whole line, on the break
// levels or on the form size and page length. Everything works on the item table
// (report_items.h); nothing reaches the store before Save.
//
// F1 at any step abandons the operation and leaves the table as it was. Every operation that
// changes the table sets the designer's changed flag and repaints the window.
#pragma once

namespace rep {

// The item-type choice of Add, Change, Delete and Move: "Line" only for Add and Delete,
// "Special" for all but Change, "Breaks" and "Rpt-size" only for Change. Shows the chosen
// type on row 1 at column label_length + 3 and runs the operation.
void choose_item_type(int label_length);

// Inquire: describes the field, total or special display at the chosen position on row 23
// and waits for a key.
void inquire_item();

}  // namespace rep
