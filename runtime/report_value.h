// report_value: shaping one printed value of a report by its item's print format.
//
// A print format is up to 16 characters of free text typed in the report designer; only these
// letters act, in this order:
//   T       trailing blanks of the value are removed first
//   F(w.d   numeric or cut text: d > 0 the value as a double "%*.*f" of width w + d + 1 with d
//           decimals; d = 0 and a point after "F(" the value as a whole number "%*ld" of width
//           w; no point the text cut and padded to exactly w characters
//   ,)      together with F( and a point: thousands separators; a separator that finds no
//           leading blank to take turns the first w characters into ">" (the number does not
//           fit)
//   B       blank when the value converts to zero: the printed text becomes as many blanks
//   D(n     a stored YYMMDD date: 1 YY/MM/DD, 2 MM/DD/YY, 3 YY-MM-DD, 4 MM-DD-YY; a blank
//           value or any other digit prints the value unchanged
// (X, which keeps a page-header field to the first page, is the report writer's, not a
// shaping letter.) Numeric conversions take the longest number at the start of the value as
// atof and atol do, 0 when there is none.
#pragma once

#include <string>
#include <string_view>

namespace dbrun {

// The text to print for `value` under `format` (the value itself when no letter acts).
std::string format_value(std::string_view value, std::string_view format);

}  // namespace dbrun
