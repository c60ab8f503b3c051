// analysis_command: Limits and Measure, the queries that summarise one numeric field over the
// selected records. Limits finds the smallest and the largest value, Measure their total,
// count and average.
//
// After the criteria the user names the field to measure by typing into it (any text; the
// field's own value is what is measured). Every selected record's text of that field must be
// a number text (runtime/field_edits.h); an all-blank text counts as 0. The first record whose
// text is not a number ends the whole command at once with E004 and nothing is summarised.
//
// Limits takes both its minimum and its maximum from the first measured value, so that the
// extremes are always values some record has; over no measured record it says that no record
// was found instead of showing two numbers.
#pragma once

#include <string>

#include "runtime/seek.h"

namespace dbrun {

// The text of a measured field made ready to be read as a number: an all-blank (or empty)
// text becomes a "0" right-aligned in the text's width; any other text is tested with
// is_number_text (a leading '+' becomes a blank). True when the result is a number text.
bool normalize_number(std::string& text);

// The field to measure: the prompt on rows 23 and 24 ("Finally, e..." when the seek has
// criteria, "E..." for '!'), the target-field entry, E002 and again while no field is chosen.
void prepare_analysis();

ScanStep limits_record(const char* key_text);
ScanStep measure_record(const char* key_text);

// The closing lines of each command (called from finish_seek).
void limits_summary();
void measure_summary();

// The L and M commands.
void limits_command(const char* key_text);
void measure_command(const char* key_text);

}  // namespace dbrun
