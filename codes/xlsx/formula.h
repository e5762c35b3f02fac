#pragma once
#include <string>

namespace xlsx {

// Moves every relative cell reference in a formula (text without the leading
// "=", UTF-8, as stored in <f>) by the given number of rows and columns, the
// way a spreadsheet program copies a formula from one cell to another.
// Absolute parts ($A, $1) stay; text in string literals, quoted sheet names
// and [structured references] is left alone; function and defined names are
// not references. A reference pushed off the sheet (row or column below 1, or
// past XFD1048576) becomes #REF!, as spreadsheet programs do; a range loses
// both ends at once (SUM(#REF!)), and a sheet prefix stays (Sheet1!#REF!).
// Whole-column (A:C) and whole-row (2:5) ranges move along their own axis only.
std::string translateFormula(const std::string &formula, int rowOffset, int columnOffset);

} // namespace xlsx
