#include "codes/xlsx/textform.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using xlsx::classifyNumberFormat;
using xlsx::isoDateText;
using xlsx::NumberFormatKind;
using xlsx::numberText;
using xlsx::serialDateText;

namespace {

constexpr NumberFormatKind kPlain = NumberFormatKind::Plain;
constexpr NumberFormatKind kDate = NumberFormatKind::DateTime;
constexpr NumberFormatKind kElapsed = NumberFormatKind::Elapsed;

const std::optional<std::string> kNone = std::nullopt;

const char *kindName(NumberFormatKind kind)
{
  switch (kind) {
  case NumberFormatKind::Plain:
    return "Plain";
  case NumberFormatKind::DateTime:
    return "DateTime";
  case NumberFormatKind::Elapsed:
    return "Elapsed";
  }
  return "?";
}

std::string show(const std::optional<std::string> &text)
{
  return text ? '"' + *text + '"' : std::string("nullopt");
}

// Hex floats travel to Python bit for bit (float.fromhex), so the reference
// sees exactly the double we test, not a decimal approximation of it.
std::string hexDouble(double value)
{
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::hex);
  return std::string(buffer, result.ptr);
}

// Feeds `input` to an inline Python program one item a line and returns its
// output lines. Failures are reported through ADD_FAILURE and yield no lines,
// so the caller's size check fails too instead of comparing garbage.
std::vector<std::string> runPythonLines(const char *program, const std::vector<std::string> &input)
{
  QProcess process;
  process.start(QStringLiteral(VELINDE_PYTHON), QStringList{QStringLiteral("-c"), QString::fromUtf8(program)});
  if (!process.waitForStarted(30000)) {
    ADD_FAILURE() << "cannot start " << VELINDE_PYTHON;
    return {};
  }
  std::string joined;
  for (const std::string &line : input)
    joined += line + '\n';
  process.write(joined.data(), static_cast<qint64>(joined.size()));
  process.closeWriteChannel();
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << "python failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  const std::string output = process.readAllStandardOutput().toStdString();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos)
      end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

} // namespace

TEST(TextForm, NumberText)
{
  struct Case
  {
    double value;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      // Whole numbers: digits only, never "42.0" or "1e+20".
      {42, "42"},
      {-7, "-7"},
      {0, "0"},
      {-0.0, "0"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {1e20, "100000000000000000000"},
      {9007199254740993.0, "9007199254740992"}, // 2^53 + 1 is not a double
      // Not a round decimal: the exact value of the double, as Python's int().
      {1e23, "99999999999999991611392"},
      {std::ldexp(1.0, 70), "1180591620717411303424"},
      {-123456789.0, "-123456789"},
      // Fractions in fixed notation, shortest digits that read back.
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {123456789012345.67, "123456789012345.67"},
      {4503599627370495.5, "4503599627370495.5"}, // largest exponent-free fraction
      // Below 1e-4 Python writes an exponent with at least two digits.
      {0.00001, "1e-05"},
      {0.000099, "9.9e-05"},
      {1.5e-7, "1.5e-07"},
      {-1.5e-7, "-1.5e-07"},
      {2.5e-10, "2.5e-10"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {1.0 / 86400.0, "1.1574074074074073e-05"},
      // Never read from a file, but must not crash.
      {nan, "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(numberText(c.value), c.expected);
  }
}

TEST(TextForm, ClassifyNumberFormat)
{
  struct Case
  {
    int id;
    std::string code;
    NumberFormatKind expected;
  };
  const std::vector<Case> cases = {
      // Built-in ids, no code.
      {0, "", kPlain},
      {1, "", kPlain},
      {9, "", kPlain},
      {13, "", kPlain},
      {14, "", kDate},
      {18, "", kDate},
      {22, "", kDate},
      {23, "", kPlain},
      {26, "", kPlain},
      {27, "", kDate},
      {31, "", kDate},
      {36, "", kDate},
      {37, "", kPlain},
      {44, "", kPlain},
      {45, "", kDate},
      {46, "", kElapsed},
      {47, "", kDate},
      {48, "", kPlain},
      {49, "", kPlain},
      {50, "", kDate},
      {58, "", kDate},
      {59, "", kPlain},
      {164, "", kPlain}, // a custom id whose code went missing
      // A code beats the id, even a built-in one.
      {14, "0.00", kPlain},
      {46, "yyyy-mm-dd", kDate},
      {0, "[h]:mm", kElapsed},
      // Number codes.
      {164, "General", kPlain},
      {164, "[$-409]General", kPlain},
      {164, "0.00E+00", kPlain},
      {164, "##0.0E+0", kPlain},
      {164, "#,##0.00_);[Red](#,##0.00)", kPlain},
      {164, "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", kPlain},
      {164, "_(\\$* #,##0.00_)", kPlain},
      {164, "[$$-409]#,##0.00", kPlain},
      {164, "[$\xE2\x82\xAC-2] #,##0.00", kPlain},
      {164, "@", kPlain},
      {164, "0%", kPlain},
      {164, "# ?/?", kPlain},
      {164, "[Red][<=100]0;[Blue]0", kPlain},
      {164, "\"Days: \"0", kPlain},
      {164, "0\\d", kPlain},   // escaped letter is text
      {164, "0_m", kPlain},    // padding as wide as an 'm'
      {164, "0*s", kPlain},    // fill with 's'
      {164, "0;yyyy", kPlain}, // only the first section counts
      {164, "\"unclosed d", kPlain},
      {164, "[h", kPlain},
      // Dates and times.
      {164, "d", kDate},
      {164, "AM/PM", kDate},
      {164, "yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", kDate},
      {164, "[$-804]yyyy/m/d", kDate},
      {164, "[DBNum1][$-804]yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", kDate},
      {164, "h:mm:ss AM/PM", kDate},
      {164, "mm:ss.0", kDate},
      {164, "yyyy-mm-dd hh:mm:ss", kDate},
      {164, "YYYY-MM-DD", kDate},
      {164, "[$-F800]dddd, mmmm dd, yyyy", kDate},
      {164, "[$-F400]h:mm:ss AM/PM", kDate},
      {164, "\"x;\"dd", kDate}, // the ';' is quoted text, not a section break
      {164, "yyyy-mm-dd;@", kDate},
      // Elapsed time.
      {164, "[h]:mm:ss", kElapsed},
      {164, "[hh]:mm", kElapsed},
      {164, "[mm]:ss", kElapsed},
      {164, "[m]:ss.00", kElapsed},
      {164, "[ss].00", kElapsed},
      {164, "[s]", kElapsed},
      {164, "[H]:MM:SS", kElapsed},
      {164, "[Red][h]:mm;@", kElapsed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " '" + c.code + "'");
    EXPECT_STREQ(kindName(classifyNumberFormat(c.id, c.code)), kindName(c.expected));
  }
}

TEST(TextForm, SerialDateText)
{
  struct Case
  {
    double serial;
    bool date1904;
    NumberFormatKind kind;
    std::optional<std::string> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double second = 1.0 / 86400.0;
  const std::vector<Case> cases = {
      // 1900 system around Excel's phantom leap day.
      {1, false, kDate, "1900-01-01 00:00:00"},
      {1.5, false, kDate, "1900-01-01 12:00:00"},
      {59, false, kDate, "1900-02-28 00:00:00"},
      {60, false, kDate, "1900-02-28 00:00:00"},
      {60.5, false, kDate, "1900-02-28 12:00:00"},
      {61, false, kDate, "1900-03-01 00:00:00"},
      {45000.25, false, kDate, "2023-03-15 06:00:00"},
      {45292, false, kDate, "2024-01-01 00:00:00"},
      {45351, false, kDate, "2024-02-29 00:00:00"},
      // Time of day alone.
      {0, false, kDate, "00:00:00"},
      {-0.0, false, kDate, "00:00:00"},
      {0.5, false, kDate, "12:00:00"},
      {0.75 + 1.5 * second, false, kDate, "18:00:01.500000"},
      {0.5, true, kDate, "12:00:00"},
      // Millisecond rounding hides binary noise.
      {45000.123456, false, kDate, "2023-03-15 02:57:46.598000"},
      {45000.0000001, false, kDate, "2023-03-15 00:00:00.009000"},
      {44927.99999999, false, kDate, "2023-01-01 23:59:59.999000"},
      {0.5 + 1e-11, false, kDate, "12:00:00"},
      {45000 + 3661 * second, false, kDate, "2023-03-15 01:01:01"},
      {45000 + 0.123 * second, false, kDate, "2023-03-15 00:00:00.123000"},
      // Rounding may carry into the next day: then it is a date, not a time.
      {0.999999999, false, kDate, "1900-01-01 00:00:00"},
      {45000.9999999999, false, kDate, "2023-03-16 00:00:00"},
      // Decided on the rounded serial where openpyxl looks at the raw one:
      // a hair below 0 is midnight, a hair below 60 the phantom day.
      {-1e-12, false, kDate, "00:00:00"},
      {59.9999999999, false, kDate, "1900-02-28 00:00:00"},
      // Before the epoch.
      {-1, false, kDate, "1899-12-29 00:00:00"},
      {-0.5, false, kDate, "1899-12-29 12:00:00"},
      {-693593, false, kDate, "0001-01-01 00:00:00"},
      {-693594, false, kDate, kNone},
      {-693593.5, false, kDate, kNone},
      // The far end.
      {2958465, false, kDate, "9999-12-31 00:00:00"},
      {2958465.5, false, kDate, "9999-12-31 12:00:00"},
      {2958465.99999999999, false, kDate, kNone}, // rounds to 10000-01-01
      {2958466, false, kDate, kNone},
      {1e300, false, kDate, kNone},
      {-1e300, false, kDate, kNone},
      // 1904 system: no phantom day, 1904 is a real leap year.
      {0, true, kDate, "00:00:00"},
      {1, true, kDate, "1904-01-02 00:00:00"},
      {1.25, true, kDate, "1904-01-02 06:00:00"},
      {59, true, kDate, "1904-02-29 00:00:00"},
      {60, true, kDate, "1904-03-01 00:00:00"},
      {-1, true, kDate, "1903-12-31 00:00:00"},
      {43830, true, kDate, "2024-01-01 00:00:00"},
      {-695055, true, kDate, "0001-01-01 00:00:00"},
      {-695056, true, kDate, kNone},
      {2957003, true, kDate, "9999-12-31 00:00:00"},
      {2957004, true, kDate, kNone},
      // Elapsed: total hours, whatever the date system.
      {25.0 / 24.0, false, kElapsed, "25:00:00"},
      {1.0 / 48.0, false, kElapsed, "00:30:00"},
      {-1.5 / 24.0, false, kElapsed, "-01:30:00"},
      {-0.5, false, kElapsed, "-12:00:00"},
      {0, false, kElapsed, "00:00:00"},
      {-0.0, false, kElapsed, "00:00:00"},
      {-1e-12, false, kElapsed, "00:00:00"}, // no sign on a rounded zero
      {1, true, kElapsed, "24:00:00"},
      {100.5, false, kElapsed, "2412:00:00"},
      {1.5 * second, false, kElapsed, "00:00:01.500000"},
      {-1.5 * second, false, kElapsed, "-00:00:01.500000"},
      {(3600 + 59.999) * second, false, kElapsed, "01:00:59.999000"},
      {2958465.5, false, kElapsed, "71003172:00:00"},
      {1e9, false, kElapsed, kNone},
      {-1e9, false, kElapsed, kNone},
      // Not a date at all.
      {45000, false, kPlain, kNone},
      {nan, false, kDate, kNone},
      {inf, false, kDate, kNone},
      {-inf, true, kDate, kNone},
      {nan, false, kElapsed, kNone},
      {inf, false, kElapsed, kNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(numberText(c.serial) + (c.date1904 ? " 1904 " : " 1900 ") + kindName(c.kind));
    EXPECT_EQ(show(serialDateText(c.serial, c.date1904, c.kind)), show(c.expected));
  }
}

TEST(TextForm, IsoDateText)
{
  struct Case
  {
    std::string iso;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"2024-01-02", "2024-01-02 00:00:00"},
      {"2024-01-02T03:04:05", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04", "2024-01-02 03:04:00"},
      {"2024-01-02 03:04:05", "2024-01-02 03:04:05"},
      {" 2024-01-02T03:04:05 ", "2024-01-02 03:04:05"},
      // Fractions: up to microseconds, padded; more digits are cut off.
      {"2024-01-02T03:04:05.5", "2024-01-02 03:04:05.500000"},
      {"2024-01-02T03:04:05,5", "2024-01-02 03:04:05.500000"},
      {"2024-01-02T03:04:05.123", "2024-01-02 03:04:05.123000"},
      {"2024-01-02T03:04:05.123456", "2024-01-02 03:04:05.123456"},
      {"2024-01-02T03:04:05.1234569", "2024-01-02 03:04:05.123456"},
      {"2024-01-02T23:59:59.9999999", "2024-01-02 23:59:59.999999"},
      {"2024-01-02T03:04:05.000", "2024-01-02 03:04:05"},
      // Zones are dropped, the wall time stays.
      {"2024-01-02T03:04:05Z", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04:05+08:00", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04:05-05:30", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04:05+0800", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04:05+08", "2024-01-02 03:04:05"},
      {"2024-01-02T03:04:05.25Z", "2024-01-02 03:04:05.250000"},
      // A time alone.
      {"03:04:05", "03:04:05"},
      {"T03:04:05", "03:04:05"},
      {"03:04:05.25", "03:04:05.250000"},
      {"23:59:59Z", "23:59:59"},
      {"00:00:00+01:00", "00:00:00"},
      {"12:30", "12:30:00"},
      // Calendar limits.
      {"2024-02-29", "2024-02-29 00:00:00"},
      {"2000-02-29", "2000-02-29 00:00:00"},
      {"0001-01-01", "0001-01-01 00:00:00"},
      {"9999-12-31T23:59:59", "9999-12-31 23:59:59"},
      {"2023-02-29", kNone},
      {"1900-02-29", kNone}, // the serial phantom is no real date
      {"2024-04-31", kNone},
      {"2024-13-01", kNone},
      {"2024-00-10", kNone},
      {"2024-01-00", kNone},
      {"0000-01-01", kNone},
      // Not ISO 8601 values.
      {"", kNone},
      {"   ", kNone},
      {"abc", kNone},
      {"2024-1-2", kNone},
      {"20240102", kNone},
      {"2024/01/02", kNone},
      {"2024-01-02T", kNone},
      {"2024-01-02X03:04:05", kNone},
      {"2024-01-02Z", kNone},
      {"2024-01-02T24:00:00", kNone},
      {"2024-01-02T12:60:00", kNone},
      {"2024-01-02T12:00:60", kNone},
      {"2024-01-02T3:04:05", kNone},
      {"2024-01-02T03:04:05.", kNone},
      {"2024-01-02T03:04:05+8", kNone},
      {"2024-01-02T03:04:05+08:", kNone},
      {"2024-01-02T03:04:05+08:0", kNone},
      {"2024-01-02T03:04:05+24:00", kNone},
      {"2024-01-02T03:04:05Zjunk", kNone},
      {"2024-01-02T03:04:05 ", "2024-01-02 03:04:05"},
      {"T", kNone},
      {"12", kNone},
      {"12:", kNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE('"' + c.iso + '"');
    EXPECT_EQ(show(isoDateText(c.iso)), show(c.expected));
  }
}

// openpyxl's from_excel is the reference for serial dates. Its str() has the
// shapes we print: "HH:MM:SS" for a time, "YYYY-MM-DD HH:MM:SS", and
// ".ffffff" only for non-zero microseconds; a year outside 1..9999 raises,
// which must match our nullopt. It tests "0 <= value < 1" and "value < 60" on
// the raw serial where we test the rounded one; the serials here stay clear
// of those edges (they are covered in SerialDateText).
TEST(TextFormReference, SerialDateMatchesOpenpyxl)
{
  struct Input
  {
    double serial;
    bool date1904;
  };
  std::vector<Input> inputs;
  const double fixed[] = {0,
                          0.25,
                          0.5,
                          0.999999,
                          1,
                          1.5,
                          2,
                          59,
                          59.5,
                          60,
                          60.25,
                          61,
                          366,
                          1462,
                          25569,
                          45000.25,
                          45000.123456,
                          45000.0000001,
                          44927.99999999,
                          45292.5,
                          45351.75,
                          -1,
                          -0.5,
                          -0.25,
                          -1000.125,
                          -693593,
                          -693593.5,
                          -693594,
                          -695055,
                          -695056,
                          2957003,
                          2957003.5,
                          2957004,
                          2958465,
                          2958465.999,
                          2958466,
                          100000.5,
                          1e7,
                          -1e7};
  for (double serial : fixed) {
    inputs.push_back({serial, false});
    inputs.push_back({serial, true});
  }
  std::mt19937_64 random(20240102);
  std::uniform_int_distribution<int> dayDistribution(-700000, 2960000);
  std::uniform_real_distribution<double> fractionDistribution(0.0, 1.0);
  std::uniform_int_distribution<int> msDistribution(0, 86399999);
  for (int i = 0; i < 3000; ++i) {
    const double day = dayDistribution(random);
    if (day >= -1 && day <= 61)
      continue;
    // Half of them land on whole milliseconds the way Excel writes them.
    const double fraction = i % 2 ? fractionDistribution(random) : msDistribution(random) / 86400000.0;
    inputs.push_back({day + fraction, i % 3 == 0});
  }

  std::vector<std::string> lines;
  for (const Input &input : inputs)
    lines.push_back((input.date1904 ? "1 " : "0 ") + hexDouble(input.serial));
  const char *program = R"(
import sys
from openpyxl.utils.datetime import from_excel, CALENDAR_WINDOWS_1900, CALENDAR_MAC_1904
for line in sys.stdin:
    flag, text = line.split()
    epoch = CALENDAR_MAC_1904 if flag == '1' else CALENDAR_WINDOWS_1900
    try:
        print(str(from_excel(float.fromhex(text), epoch)))
    except OverflowError:
        print('out of range')
)";
  const std::vector<std::string> reference = runPythonLines(program, lines);
  ASSERT_EQ(reference.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(numberText(inputs[i].serial) + (inputs[i].date1904 ? " 1904" : " 1900"));
    const std::optional<std::string> ours = serialDateText(inputs[i].serial, inputs[i].date1904, kDate);
    EXPECT_EQ(ours.value_or("out of range"), reference[i]);
  }
}

// openpyxl.styles.numbers.is_date_format as a second opinion on whether a
// code is a date (it does not tell elapsed from DateTime, so only Plain versus
// not is compared). Where it disagrees, Excel sides with us:
//  - a lone date letter ("d", "m", "h"): its pattern wants some character
//    before the letter, but Excel shows "d" as the day of the month;
//  - "_x" and "*x": it takes the padding or fill character for a field, but
//    "0_m" and "0*s" show a plain number in Excel;
//  - a ';' inside quotes: it splits sections there, so '"x;"dd' loses its
//    date part, while Excel reads the quoted ';' as text.
// Those rows are listed with agrees = false and must keep disagreeing, so
// this comment stays true when openpyxl changes.
TEST(TextFormReference, DateFormatMatchesOpenpyxl)
{
  struct Code
  {
    std::string code;
    bool agrees;
  };
  const std::vector<Code> codes = {
      {"General", true},
      {"0", true},
      {"0.00", true},
      {"#,##0", true},
      {"#,##0.00", true},
      {"0%", true},
      {"0.00%", true},
      {"0.00E+00", true},
      {"##0.0E+0", true},
      {"# ?/?", true},
      {"# ?\?/??", true},
      {"@", true},
      {"#,##0.00_);[Red](#,##0.00)", true},
      {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", true},
      {"[$$-409]#,##0.00", true},
      {"[$-409]General", true},
      {"[Red][<=100]0;[Blue]0", true},
      {"\"Days: \"0", true},
      {"0\\d", true},
      {"0;yyyy", true},
      {"yyyy-mm-dd", true},
      {"yyyy-mm-dd hh:mm:ss", true},
      {"YYYY-MM-DD", true},
      {"m/d/yy", true},
      {"d-mmm-yy", true},
      {"mmm-yy", true},
      {"h:mm AM/PM", true},
      {"h:mm:ss AM/PM", true},
      {"mm:ss.0", true},
      {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", true},
      {"[$-804]yyyy/m/d", true},
      {"[DBNum1][$-804]yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", true},
      {"[$-F800]dddd, mmmm dd, yyyy", true},
      {"[$-F400]h:mm:ss AM/PM", true},
      {"yyyy-mm-dd;@", true},
      {"[h]:mm:ss", true},
      {"[mm]:ss", true},
      {"[ss].00", true},
      {"[H]:MM:SS", true},
      {"d", false},
      {"m", false},
      {"h", false},
      {"0_m", false},
      {"0*s", false},
      {"\"x;\"dd", false},
  };
  std::vector<std::string> lines;
  for (const Code &c : codes)
    lines.push_back(c.code);
  // Read bytes, not text: the test's locale must not decide how the Chinese
  // characters in the codes arrive.
  const char *program = R"(
import sys
from openpyxl.styles.numbers import is_date_format
for line in sys.stdin.buffer:
    print('date' if is_date_format(line.decode('utf-8').rstrip('\n')) else 'plain')
)";
  const std::vector<std::string> reference = runPythonLines(program, lines);
  ASSERT_EQ(reference.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE("'" + codes[i].code + "'");
    const std::string ours = classifyNumberFormat(164, codes[i].code) == kPlain ? "plain" : "date";
    if (codes[i].agrees)
      EXPECT_EQ(ours, reference[i]);
    else
      EXPECT_NE(ours, reference[i]);
  }
}

// Python's repr is the model for fractions (and int() for whole numbers,
// which are printed with all their digits instead of repr's "1e+20").
TEST(TextFormReference, NumberTextMatchesPython)
{
  std::vector<double> values = {0.1,
                                0.5,
                                1.5,
                                -2.75,
                                0.1 + 0.2,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                123.456,
                                1e-4,
                                9.99e-5,
                                1e-5,
                                1.5e-7,
                                2.5e-10,
                                1e-100,
                                5e-324,
                                2.2250738585072014e-308,
                                0.001,
                                1e-3 / 3,
                                45000.123456,
                                3.14159,
                                -1e-7,
                                99.99,
                                4503599627370495.5,
                                1e15,
                                1e16,
                                1e20,
                                1e23,
                                -1e23,
                                1.7976931348623157e308,
                                12345678901234567.0};
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 25);
  for (int i = 0; i < 1000; ++i)
    values.push_back((i % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random)));
  // Arbitrary bit patterns reach digits no decimal literal above would.
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t bits = random();
    double value = 0;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value))
      values.push_back(value);
  }

  std::vector<std::string> lines;
  for (double value : values)
    lines.push_back(hexDouble(value));
  const char *program = R"(
import sys
for line in sys.stdin:
    x = float.fromhex(line.strip())
    print(str(int(x)) if x.is_integer() else repr(x))
)";
  const std::vector<std::string> reference = runPythonLines(program, lines);
  ASSERT_EQ(reference.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(numberText(values[i]), reference[i]);
  }
}
