#include "codes/xlsx/textform.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace xlsx {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days from 1899-12-31 (serial 1 in the 1900 system) to 10000-01-01: no date
// serial of either system can go further, and neither can an elapsed time we
// are willing to spell out (it also keeps the millisecond count far from
// int64 overflow).
constexpr std::int64_t kMaxSerialDays = 2958466;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil). Plain integer arithmetic, so neither the time zone nor the
// platform's time_t range can change the result.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate
{
  std::int64_t year;
  std::int64_t month;
  std::int64_t day;
};

CivilDate civilFromDays(std::int64_t z)
{
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeapYear(std::int64_t y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::int64_t daysInMonth(std::int64_t y, std::int64_t m)
{
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// snprintf would do, but GCC's -Wformat-truncation second-guesses every
// buffer size; this cannot truncate.
void appendPadded(std::string &out, std::int64_t value, int width)
{
  const std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()); i < width; ++i)
    out += '0';
  out += digits;
}

void appendDate(std::string &out, const CivilDate &date)
{
  appendPadded(out, date.year, 4);
  out += '-';
  appendPadded(out, date.month, 2);
  out += '-';
  appendPadded(out, date.day, 2);
}

// Python's datetime prints its microseconds only when they are non-zero, and
// users compare what we show with what their scripts print.
void appendClock(std::string &out, std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t microseconds)
{
  appendPadded(out, hours, 2);
  out += ':';
  appendPadded(out, minutes, 2);
  out += ':';
  appendPadded(out, seconds, 2);
  if (microseconds != 0) {
    out += '.';
    appendPadded(out, microseconds, 6);
  }
}

void appendTimeOfDayMs(std::string &out, std::int64_t msOfDay)
{
  appendClock(out, msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60, msOfDay % 1000 * 1000);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

char asciiLower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`; advances pos only on success.
bool readDigits(const std::string &text, std::size_t &pos, std::size_t count, std::int64_t &value)
{
  if (pos + count > text.size())
    return false;
  std::int64_t result = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!isDigit(c))
      return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  pos += count;
  return true;
}

NumberFormatKind classifyBuiltIn(int id)
{
  if (id == 46)
    return NumberFormatKind::Elapsed;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 || (id >= 50 && id <= 58))
    return NumberFormatKind::DateTime;
  return NumberFormatKind::Plain;
}

NumberFormatKind classifyCode(const std::string &code)
{
  bool elapsed = false;
  bool dateLetter = false;
  const std::size_t n = code.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = code[i];
    if (c == ';')
      break; // Excel reads the sign of a date from the first section alone.
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string::npos)
        break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i; // The next character is literal text, padding or fill, never a field.
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string::npos)
        break;
      std::string inside = code.substr(i + 1, close - i - 1);
      for (char &ch : inside)
        ch = asciiLower(ch);
      // Colours, conditions, locales ([$-804]) and [DBNum1] carry letters
      // too; only the elapsed-time brackets are fields.
      if (inside == "h" || inside == "hh" || inside == "m" || inside == "mm" || inside == "s" || inside == "ss")
        elapsed = true;
      i = close;
    } else {
      const char lower = asciiLower(c);
      if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's')
        dateLetter = true;
    }
  }
  if (elapsed)
    return NumberFormatKind::Elapsed;
  return dateLetter ? NumberFormatKind::DateTime : NumberFormatKind::Plain;
}

bool parseClock(const std::string &text, std::size_t &pos, std::int64_t &hour, std::int64_t &minute, std::int64_t &second,
                std::int64_t &microsecond)
{
  if (!readDigits(text, pos, 2, hour) || hour > 23)
    return false;
  if (pos >= text.size() || text[pos] != ':')
    return false;
  ++pos;
  if (!readDigits(text, pos, 2, minute) || minute > 59)
    return false;
  second = 0;
  microsecond = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!readDigits(text, pos, 2, second) || second > 59)
      return false;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      const std::size_t start = pos;
      std::int64_t scale = 100000;
      while (pos < text.size() && isDigit(text[pos])) {
        // Digits past the microsecond are dropped, as Python's
        // datetime.fromisoformat does; rounding could carry into the date.
        microsecond += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start)
        return false;
    }
  }
  // The offset is parsed only to reject junk: the cell shows the wall time
  // its writer recorded, not a time converted to this machine's zone.
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    ++pos;
    std::int64_t offsetHours = 0;
    std::int64_t offsetMinutes = 0;
    if (!readDigits(text, pos, 2, offsetHours) || offsetHours > 23)
      return false;
    const bool colon = pos < text.size() && text[pos] == ':';
    if (colon)
      ++pos;
    if ((colon || pos < text.size()) && (!readDigits(text, pos, 2, offsetMinutes) || offsetMinutes > 59))
      return false;
  }
  return pos == text.size();
}

} // namespace

NumberFormatKind classifyNumberFormat(int numFmtId, const std::string &formatCode)
{
  if (!formatCode.empty())
    return classifyCode(formatCode);
  return classifyBuiltIn(numFmtId);
}

std::string numberText(double value)
{
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  if (value == 0)
    return "0"; // also -0.0: a minus sign on nothing only confuses
  // DBL_MAX spelled out in full is 309 digits.
  char buffer[400];
  if (value == std::trunc(value)) {
    // Shortest fixed notation ties on length between the exact value and
    // one padded with zeros; the tie goes to the exact digits, which is what
    // an integer column's reader expects (Python's int(x) agrees).
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
  }
  // Python's repr switches to an exponent by the decimal exponent of the
  // shortest digits, so find that exponent first.
  const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, sci.ptr);
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent < -4 || exponent >= 16)
    return scientific;
  const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

std::optional<std::string> serialDateText(double serial, bool date1904, NumberFormatKind kind)
{
  if (kind == NumberFormatKind::Plain || !std::isfinite(serial))
    return std::nullopt;
  const double day = std::floor(serial);
  if (std::fabs(day) > static_cast<double>(kMaxSerialDays) + 1)
    return std::nullopt;
  // Excel keeps milliseconds; rounding first keeps binary noise such as
  // 0.49999999999 of a second from showing up as 59.999999.
  // nearbyint rounds halves to even, as Python's round() in openpyxl does.
  const double fraction = serial - day; // exact for any serial we accept
  const std::int64_t totalMs = static_cast<std::int64_t>(day) * kMsPerDay +
                               static_cast<std::int64_t>(std::nearbyint(fraction * static_cast<double>(kMsPerDay)));

  std::string out;
  if (kind == NumberFormatKind::Elapsed) {
    const std::int64_t magnitude = totalMs < 0 ? -totalMs : totalMs;
    if (magnitude >= kMaxSerialDays * kMsPerDay)
      return std::nullopt;
    if (totalMs < 0)
      out += '-';
    appendTimeOfDayMs(out, magnitude);
    return out;
  }

  if (totalMs >= 0 && totalMs < kMsPerDay) {
    appendTimeOfDayMs(out, totalMs);
    return out;
  }
  std::int64_t days = floorDiv(totalMs, kMsPerDay);
  const std::int64_t msOfDay = totalMs - days * kMsPerDay;
  // Excel counts a 1900-02-29 that never was; the epoch 1899-12-30 is right
  // from 1900-03-01 on, and serials before the phantom day need one more.
  // The phantom itself then reads as 1900-02-28, as openpyxl shows it.
  if (!date1904 && totalMs > 0 && days < 60)
    ++days;
  const std::int64_t epoch = date1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, 30);
  const CivilDate date = civilFromDays(epoch + days);
  if (date.year < 1 || date.year > 9999)
    return std::nullopt;
  appendDate(out, date);
  out += ' ';
  appendTimeOfDayMs(out, msOfDay);
  return out;
}

std::optional<std::string> isoDateText(const std::string &iso)
{
  const std::size_t first = iso.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::nullopt;
  const std::size_t last = iso.find_last_not_of(" \t\r\n");
  const std::string text = iso.substr(first, last - first + 1);

  std::size_t pos = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t microsecond = 0;
  std::string out;

  // A time alone: "03:04:05" or "T03:04:05". Four digits then '-' make a
  // date, two digits then ':' a time, so the two cannot be confused.
  const bool timeOnly = text[0] == 'T' || (text.size() > 2 && text[2] == ':');
  if (timeOnly) {
    if (text[0] == 'T')
      ++pos;
    if (!parseClock(text, pos, hour, minute, second, microsecond))
      return std::nullopt;
    appendClock(out, hour, minute, second, microsecond);
    return out;
  }

  CivilDate date{};
  if (!readDigits(text, pos, 4, date.year) || date.year < 1)
    return std::nullopt;
  if (pos >= text.size() || text[pos] != '-')
    return std::nullopt;
  ++pos;
  if (!readDigits(text, pos, 2, date.month) || date.month < 1 || date.month > 12)
    return std::nullopt;
  if (pos >= text.size() || text[pos] != '-')
    return std::nullopt;
  ++pos;
  if (!readDigits(text, pos, 2, date.day) || date.day < 1 || date.day > daysInMonth(date.year, date.month))
    return std::nullopt;
  if (pos < text.size()) {
    // Excel writes 'T'; other writers use the space ISO 8601 also permits.
    if (text[pos] != 'T' && text[pos] != ' ')
      return std::nullopt;
    ++pos;
    if (!parseClock(text, pos, hour, minute, second, microsecond))
      return std::nullopt;
  }
  appendDate(out, date);
  out += ' ';
  appendClock(out, hour, minute, second, microsecond);
  return out;
}

} // namespace xlsx
