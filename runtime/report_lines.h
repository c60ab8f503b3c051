// report_lines: printing the sections of a loaded report format (report_state.h).
//
// print_sections walks the item texts of one or more sections, moves the print position down
// to each item's line and across to its column, and prints the item: a field's text, a
// prompt, a total, or one of the special displays (rules, date, title, time, file name, page
// number, new page, the two standard headings, an empty line, a copy of the page header),
// each shaped by its print format (report_value.h). It also starts pages and keeps the page
// and line counts of report_run().
//
// Invariants: current_line counts the lines printed on the current page (-1 before the first
// output of the run); current_column is the column the next character lands in. The page
// header is printed before the first output of the run and whenever a detail section would
// pass the page length or an item needs a line below it; it is never started again from
// inside itself, so a page header longer than the page still ends.
#pragma once

#include <string>

namespace dbrun {

// Prints the items of each section named in `digits`, from the last digit to the first.
void print_sections(std::string digits);

// Moves the print position down to stored line `line` (0 the current line, 99 the next line,
// any other that line of the page; a line above the current one stays where it is). Returns
// true when the position moved to a new line.
bool goto_line(int line);

// Starts a page: 10 empty lines on the screen, else a form feed and up to ten waits of about
// two seconds while the printer is not ready; the page number goes up, the line count to 1,
// and for destinations other than the screen and the serial printer the page number is shown
// at row 24, column 76.
void new_page();

}  // namespace dbrun
