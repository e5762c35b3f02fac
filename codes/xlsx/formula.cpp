#include "codes/xlsx/formula.h"

#include <cstddef>
#include <string_view>

namespace xlsx {
namespace {

constexpr int kMaxColumn = 16384; // XFD
constexpr int kMaxRow = 1048576;

bool isAsciiLetter(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Characters that can continue a name, a reference or a number. Bytes of
// multi-byte UTF-8 sequences count too, so a name such as 单价A1 stays one
// word and its tail is never mistaken for a reference.
bool isWordChar(char c)
{
  return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Error literals as Excel writes them; some contain '/' or end in '?', which
// would otherwise split them into pieces that look like operators and names.
constexpr std::string_view kErrorLiterals[] = {
    "#GETTING_DATA", "#EXTERNAL!", "#CONNECT!", "#UNKNOWN!", "#BLOCKED!", "#PYTHON!", "#DIV/0!", "#VALUE!", "#SPILL!",
    "#FIELD!",       "#NAME?",     "#NULL!",    "#CALC!",    "#BUSY!",    "#REF!",    "#NUM!",   "#N/A",
};

char upper(char c)
{
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t errorLiteralLength(std::string_view rest)
{
  for (std::string_view literal : kErrorLiterals) {
    if (rest.size() < literal.size())
      continue;
    bool same = true;
    for (std::size_t k = 0; k < literal.size() && same; ++k)
      same = upper(rest[k]) == literal[k];
    if (same)
      return literal.size();
  }
  return 0;
}

// One end of a reference: a cell (A1), a whole column (A) or a whole row (1),
// each part optionally made absolute with '$'. The text pieces are kept so an
// unchanged part is written back exactly as it came, lower case included.
struct RefPart
{
  enum Kind { None, Cell, Column, Row } kind = None;
  bool columnAbsolute = false;
  bool rowAbsolute = false;
  int column = 0;
  int row = 0;
  std::string_view columnText;
  std::string_view rowText;
};

RefPart parseRefPart(std::string_view word)
{
  RefPart part;
  std::size_t pos = 0;
  const std::size_t n = word.size();
  const bool firstDollar = pos < n && word[pos] == '$';
  if (firstDollar)
    ++pos;
  const std::size_t lettersStart = pos;
  int column = 0;
  while (pos < n && isAsciiLetter(word[pos]) && pos - lettersStart < 4) {
    column = column * 26 + (upper(word[pos]) - 'A' + 1);
    ++pos;
  }
  const std::size_t letters = pos - lettersStart;
  if (letters > 3 || column > kMaxColumn)
    return part;
  const bool secondDollar = pos < n && word[pos] == '$';
  if (secondDollar)
    ++pos;
  const std::size_t digitsStart = pos;
  int row = 0;
  while (pos < n && isDigit(word[pos]) && pos - digitsStart < 8) {
    row = row * 10 + (word[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - digitsStart;
  if (pos != n)
    return part;
  // A leading zero (A01) is not how any program writes a row; such a word is
  // left alone rather than guessed at.
  if (digits > 0 && (word[digitsStart] == '0' || digits > 7 || row > kMaxRow))
    return part;

  if (letters > 0 && digits > 0) {
    part.kind = RefPart::Cell;
    part.columnAbsolute = firstDollar;
    part.rowAbsolute = secondDollar;
  } else if (letters > 0 && !secondDollar) {
    part.kind = RefPart::Column;
    part.columnAbsolute = firstDollar;
  } else if (letters == 0 && digits > 0 && !(firstDollar && secondDollar)) {
    part.kind = RefPart::Row;
    part.rowAbsolute = firstDollar || secondDollar;
  } else {
    return part;
  }
  part.column = column;
  part.row = row;
  part.columnText = word.substr(lettersStart, letters);
  part.rowText = word.substr(digitsStart, digits);
  return part;
}

void appendColumnLetters(std::string &out, int column)
{
  char buffer[3];
  int length = 0;
  while (column > 0) {
    const int digit = (column - 1) % 26;
    buffer[length++] = static_cast<char>('A' + digit);
    column = (column - 1) / 26;
  }
  while (length > 0)
    out.push_back(buffer[--length]);
}

// Writes the moved part, or returns false when it would leave the sheet.
bool appendMoved(std::string &out, const RefPart &part, int rowOffset, int columnOffset)
{
  const bool movesColumn = part.kind != RefPart::Row && !part.columnAbsolute && columnOffset != 0;
  const bool movesRow = part.kind != RefPart::Column && !part.rowAbsolute && rowOffset != 0;
  // Widened so that huge offsets cannot overflow into a valid-looking result.
  const long long column = movesColumn ? static_cast<long long>(part.column) + columnOffset : part.column;
  const long long row = movesRow ? static_cast<long long>(part.row) + rowOffset : part.row;
  if (movesColumn && (column < 1 || column > kMaxColumn))
    return false;
  if (movesRow && (row < 1 || row > kMaxRow))
    return false;

  if (part.kind != RefPart::Row) {
    if (part.columnAbsolute)
      out.push_back('$');
    if (movesColumn)
      appendColumnLetters(out, static_cast<int>(column));
    else
      out.append(part.columnText);
  }
  if (part.kind != RefPart::Column) {
    if (part.rowAbsolute)
      out.push_back('$');
    if (movesRow)
      out.append(std::to_string(row));
    else
      out.append(part.rowText);
  }
  return true;
}

// The end of the word starting at `begin`. Numbers get their exponent sign
// included so 1.5E+10 is read as one number and not as "1.5E" plus 10.
std::size_t wordEnd(const std::string &s, std::size_t begin)
{
  std::size_t pos = begin;
  const std::size_t n = s.size();
  if (isDigit(s[pos]) || s[pos] == '.') {
    while (pos < n && (isDigit(s[pos]) || s[pos] == '.'))
      ++pos;
    if (pos + 1 < n && (s[pos] == 'e' || s[pos] == 'E')) {
      std::size_t exponent = pos + 1;
      if (s[exponent] == '+' || s[exponent] == '-')
        ++exponent;
      if (exponent < n && isDigit(s[exponent])) {
        pos = exponent;
        while (pos < n && isDigit(s[pos]))
          ++pos;
      }
    }
  }
  while (pos < n && isWordChar(s[pos]))
    ++pos;
  return pos;
}

// A word followed by one of these is a function, a table or a sheet name.
bool endsNonReference(const std::string &s, std::size_t end)
{
  return end < s.size() && (s[end] == '(' || s[end] == '[' || s[end] == '!');
}

} // namespace

// The end of a run quoted with `quote` that starts at `begin`: just past its
// closing quote, where a doubled quote stands for one; the end of the text
// when it is never closed.
static std::size_t quotedEnd(const std::string &text, std::size_t begin, char quote)
{
  std::size_t end = begin + 1;
  while (end < text.size()) {
    if (text[end] != quote) {
      ++end;
    } else if (end + 1 < text.size() && text[end + 1] == quote) {
      end += 2;
    } else {
      return end + 1;
    }
  }
  return end;
}

std::string translateFormula(const std::string &formula, int rowOffset, int columnOffset)
{
  std::string out;
  out.reserve(formula.size() + 8);
  const std::size_t n = formula.size();
  const std::string_view text(formula);
  std::size_t i = 0;
  // Set right after a sheet prefix ("Sheet1!"): what follows is a reference
  // on that sheet and cannot start another 3D sheet span.
  bool afterSheet = false;

  while (i < n) {
    const char c = formula[i];

    if (c == '"') {
      // String literal; "" is an escaped quote.
      const std::size_t end = quotedEnd(formula, i, '"');
      out.append(text.substr(i, end - i));
      i = end;
      afterSheet = false;
      continue;
    }

    if (c == '\'') {
      // Quoted sheet name, possibly with a workbook index or a 3D span
      // inside; '' is an escaped quote.
      std::size_t end = quotedEnd(formula, i, '\'');
      afterSheet = end < n && formula[end] == '!';
      if (afterSheet)
        ++end;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }

    if (c == '[') {
      // Structured reference or external workbook index. Inside a structured
      // reference ' escapes the next character, including a bracket.
      std::size_t end = i;
      int depth = 0;
      while (end < n) {
        const char b = formula[end];
        if (b == '\'' && end + 1 < n) {
          end += 2;
          continue;
        }
        ++end;
        if (b == '[') {
          ++depth;
        } else if (b == ']') {
          if (--depth == 0)
            break;
        }
      }
      out.append(text.substr(i, end - i));
      i = end;
      afterSheet = false;
      continue;
    }

    if (c == '#') {
      const std::size_t length = errorLiteralLength(text.substr(i));
      // Anything else is the spill operator (A1#) and is kept as is.
      const std::size_t end = i + (length > 0 ? length : 1);
      out.append(text.substr(i, end - i));
      i = end;
      afterSheet = false;
      continue;
    }

    if (!isWordChar(c)) {
      out.push_back(c);
      ++i;
      afterSheet = false;
      continue;
    }

    const std::size_t firstEnd = wordEnd(formula, i);
    const std::string_view first = text.substr(i, firstEnd - i);

    if (endsNonReference(formula, firstEnd)) {
      afterSheet = formula[firstEnd] == '!';
      const std::size_t end = afterSheet ? firstEnd + 1 : firstEnd;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }

    if (firstEnd + 1 < n && formula[firstEnd] == ':' && isWordChar(formula[firstEnd + 1])) {
      const std::size_t secondEnd = wordEnd(formula, firstEnd + 1);
      const std::string_view second = text.substr(firstEnd + 1, secondEnd - firstEnd - 1);
      if (!afterSheet && secondEnd < n && formula[secondEnd] == '!') {
        // Sheet1:Sheet3! spans sheets; the names themselves never move.
        out.append(text.substr(i, secondEnd + 1 - i));
        i = secondEnd + 1;
        afterSheet = true;
        continue;
      }
      if (!endsNonReference(formula, secondEnd)) {
        const RefPart from = parseRefPart(first);
        const RefPart to = parseRefPart(second);
        if (from.kind != RefPart::None && from.kind == to.kind) {
          // A range is one reference: if either end falls off the sheet the
          // whole of it is lost, as in Excel.
          const std::size_t mark = out.size();
          if (appendMoved(out, from, rowOffset, columnOffset)) {
            out.push_back(':');
            if (!appendMoved(out, to, rowOffset, columnOffset)) {
              out.resize(mark);
              out.append("#REF!");
            }
          } else {
            out.resize(mark);
            out.append("#REF!");
          }
          i = secondEnd;
          afterSheet = false;
          continue;
        }
      }
    }

    const RefPart single = parseRefPart(first);
    // A lone column letter or row number is a name or a number, not a
    // reference; only a full cell address moves by itself.
    if (single.kind == RefPart::Cell) {
      if (!appendMoved(out, single, rowOffset, columnOffset))
        out.append("#REF!");
    } else {
      out.append(first);
    }
    i = firstEnd;
    afterSheet = false;
  }
  return out;
}

} // namespace xlsx
