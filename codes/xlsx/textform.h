#pragma once
#include <optional>
#include <string>

namespace xlsx {

// How a cell's number format makes its number read.
enum class NumberFormatKind {
  Plain,    // a number
  DateTime, // a date, a time of day, or both
  Elapsed,  // a duration shown with [h], [m] or [s]
};

// Tells from a cell's number format whether its number is a date or time.
// formatCode is the custom code from <numFmts> for that id, or empty when the
// id is a built-in one (then the id alone decides: 14-22, 45-47, and the East
// Asian 27-36 and 50-58 are dates and times, 46 is elapsed time).
NumberFormatKind classifyNumberFormat(int numFmtId, const std::string &formatCode);

// The text form of a number: whole numbers as their decimal digits; others as
// the shortest decimal that reads back to the same double, with an exponent
// ("1e-05", "1.5e+16") when the magnitude is below 1e-4 or at least 1e16.
std::string numberText(double value);

// The text form of a date serial number, rounded to the millisecond:
// "2024-01-02 03:04:05", with ".500000" when the seconds have a fraction; a
// serial in [0, 1) is a time of day alone ("03:04:05"). Elapsed formats give
// the whole duration in hours ("25:00:00", "-01:30:00"). The 1900 system keeps
// Excel's numbering with its phantom 1900-02-29, so serial 61 is 1900-03-01;
// serial 60 itself reads as 1900-02-28, as openpyxl shows it. Empty for kind
// Plain, when the serial is not finite, when its date falls outside the years
// 1 to 9999, or when an elapsed time is longer than that span; the caller then
// shows the number.
std::optional<std::string> serialDateText(double serial, bool date1904, NumberFormatKind kind);

// The text form of an ISO 8601 value of a t="d" cell ("2024-01-02T03:04:05Z",
// "2024-01-02", "03:04:05.25"), in the same shape as serialDateText gives.
// A zone offset is dropped and the wall time shown as written; fractions keep
// up to six digits (microseconds), further digits are cut off. Empty when the
// text is not such a value.
std::optional<std::string> isoDateText(const std::string &iso);

} // namespace xlsx
