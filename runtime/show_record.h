// show_record: shows the current record (the block's record FieldList) in the field items of
// the loaded screen, in reverse video, with the "RESTRICTED (%03d)" mark at row 1, column 1
// while the record's restriction code is nonzero. The display hook runs first when installed.
#pragma once

namespace dbrun {

void show_record();

// Restriction code of the current record (record prefix characters 1 to 3).
int record_restriction();

// Every field of the current record becomes blanks to its width.
void blank_record();

}  // namespace dbrun
