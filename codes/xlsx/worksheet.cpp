/*
 * Keeps a worksheet as its original XML bytes plus an index of where each row and cell stands in
 * them. The constructor scans the bytes once, and what surrounds the rows also goes into a small
 * tree, the frame, with a marker where the rows belong. Reading a cell parses just that cell's
 * markup; assigning one stores new markup in m_edited and marks its row as touched. build() then
 * copies untouched bytes, puts the edited cells in between and works out the index of the result.
 * toXml() must come before markSaved(), which makes that output the new original and forgets the
 * edits.
 */
#include "codes/xlsx/worksheet.h"

#include "codes/xlsx/error.h"
#include "codes/xlsx/formula.h"
#include "codes/xlsx/markup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace xlsx {

namespace {

// Under WriteMode::Rules, assign() turns a text that equals one of these exactly, upper case
// included, into an error cell; under another mode it stays plain text.
const std::array<const char *, 7> kErrorCodes = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};

// The order of a worksheet's leading children, as the schema fixes it; a part
// we add must go after the ones before it.
const std::array<const char *, 6> kLeadingChildren = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData"};

// Rows per piece of the sheet that is compressed on its own (about half a
// megabyte for a customer list of 30 columns).
constexpr int kRowsPerPiece = 256;

// Stands where the rows go in the tree of the part without its rows.
const char *const kRowsMarker = "velinde-rows";

// Succeeds only when the whole text is a number: "12" passes, while "12a", "+12", " 12" and an
// empty text fail, as does a number too large for int. On failure `value` may already have been
// changed ("12a" leaves 12), so callers must go by the result.
bool parseInt(std::string_view text, int &value)
{
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

QString fromUtf8(const std::string &text)
{
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Only the four characters XML counts as white space; a no-break space, for one, is not among
// them.
bool isBlank(QChar c)
{
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

std::string cellAddress(int row, int column)
{
  return columnLetters(column).toStdString() + std::to_string(row);
}

// Borrows from `bytes` and checks no bounds, so the offsets must come from an index of the same
// bytes and the view must not outlive them.
std::string_view view(const QByteArray &bytes, uint32_t begin, uint32_t end)
{
  return std::string_view(bytes.constData() + begin, end - begin);
}

void append(QByteArray &out, std::string_view text)
{
  out.append(text.data(), static_cast<int>(text.size()));
}

// Appends, since pugixml may hand over its output in several chunks.
class StringWriter : public pugi::xml_writer
{
public:
  std::string text;
  void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

std::string serializeNode(pugi::xml_node node)
{
  StringWriter writer;
  // Raw format adds no indentation or line breaks, so the markup can be put back among the
  // original bytes without new white space.
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(writer.text);
}

// Parses one cell's markup on its own; the prefixes it uses need no
// declaration, since elements are matched by their qualified names.
pugi::xml_node parseFragment(pugi::xml_document &document, std::string_view markup, int row, int column)
{
  // load_buffer works on its own copy, so the markup may be a temporary. The node returned belongs
  // to `document`, which has to outlive it.
  const pugi::xml_parse_result result = document.load_buffer(markup.data(), markup.size(), kParseOptions | pugi::parse_fragment,
                                                             pugi::encoding_utf8);
  pugi::xml_node c = document.first_child();
  while (c && c.type() != pugi::node_element)
    c = c.next_sibling();
  if (!result || !c)
    throw WorkbookError("cell " + cellAddress(row, column) + " is damaged (" + result.description() + ")");
  return c;
}

} // namespace

QString columnLetters(int column)
{
  QString letters;
  while (column > 0) {
    // Column letters have no zero digit, hence the shift by one. For 28: 27 % 26 = 1 gives B and
    // 27 / 26 = 1 is carried on, which gives A, so "AB". For 26: 25 gives Z and nothing is
    // carried. A column below 1 gives an empty text.
    const int digit = (column - 1) % 26;
    letters.prepend(QLatin1Char(static_cast<char>('A' + digit)));
    column = (column - 1) / 26;
  }
  return letters;
}

// Takes one to three letters of either case, then a row number without leading zeros. "AB12" gives
// column 1 * 26 + 2 = 28 and row 12. A fourth letter is left to parseInt, which refuses it, and a
// negative row fails the range check. `row` and `column` may have been changed even when the
// result is false.
bool parseAddress(const char *text, size_t length, int &row, int &column)
{
  size_t i = 0;
  column = 0;
  while (i < length && i < 3 && std::isalpha(static_cast<unsigned char>(text[i]))) {
    column = column * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    ++i;
  }
  if (i == 0 || i == length || text[i] == '0')
    return false;
  if (!parseInt(std::string_view(text + i, length - i), row))
    return false;
  return row >= 1 && row <= Worksheet::kMaxRow && column >= 1 && column <= Worksheet::kMaxColumn;
}

// Joins the plain text and the text of each formatted run in document order. Other children, such
// as phonetic hints, are passed over, so they do not end up in the value.
std::string stringItemText(pugi::xml_node item, const XmlNames &names)
{
  std::string text;
  for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
    if (names.is(n, "t")) {
      text += n.child_value();
    } else if (names.is(n, "r")) {
      if (pugi::xml_node t = names.child(n, "t"))
        text += t.child_value();
    }
  }
  return decodeEscapes(text);
}

// `context` is kept as a pointer and used whenever a cell is read, so it must outlive the sheet.
Worksheet::Worksheet(QByteArray xml, std::string partName, const ReadContext *context)
    : m_xml(std::move(xml))
    , m_partName(std::move(partName))
    , m_context(context)
{
  // 0xFF or 0xFE as the first byte is how a UTF-16 byte order mark begins. The scan compares bytes
  // with plain names and could not work on such text.
  if (m_xml.size() >= 2 && (static_cast<unsigned char>(m_xml[0]) == 0xFF || static_cast<unsigned char>(m_xml[0]) == 0xFE))
    throw WorkbookError("part " + m_partName + " is not in UTF-8");
  // Errors from the scan do not know which part they concern, so the name is put in front here.
  try {
    index();
  } catch (const WorkbookError &e) {
    throw WorkbookError("part " + m_partName + ": " + e.what());
  }
}

Worksheet::~Worksheet() = default;

// Finds the sheet data among the children of the root and splits the bytes into what stands before
// the rows, the rows, and what stands after them. The scan stops at the sheet data's end; the
// remaining markup is first checked when loadFrame() parses it.
void Worksheet::index()
{
  const std::string_view text(m_xml.constData(), static_cast<size_t>(m_xml.size()));
  MarkupScanner scanner(text);
  Tag root;
  do
    root = scanner.next();
  while (root.type == Tag::Type::Other);
  if (root.type != Tag::Type::Start && root.type != Tag::Type::Empty)
    throw WorkbookError("it holds no element");
  // The prefix is kept with its colon, so "x:worksheet" gives "x:" and an unprefixed root gives an
  // empty text. Every element name looked for later is this prefix plus the local name.
  const size_t colon = root.name.find(':');
  m_prefix = colon == std::string_view::npos ? std::string() : std::string(root.name.substr(0, colon + 1));
  if (root.name.substr(m_prefix.size()) != "worksheet")
    throw WorkbookError("it is not a worksheet");

  const std::string sheetDataName = m_prefix + "sheetData";
  bool hasSheetData = false;
  if (root.type == Tag::Type::Start) {
    for (Tag tag = scanner.next(); tag.type != Tag::Type::End; tag = scanner.next()) {
      if (tag.type == Tag::Type::EndOfInput)
        throw WorkbookError("it ends before the worksheet does");
      if (tag.type == Tag::Type::Other)
        continue;
      if (tag.name == sheetDataName) {
        hasSheetData = true;
        // A self-closing sheet data element has no inside to put rows in. It is left out of both
        // spans, and an opening and a closing tag are kept aside for build() to write in its
        // place.
        if (tag.type == Tag::Type::Empty) {
          m_before = {0, static_cast<uint32_t>(tag.begin)};
          m_after = {static_cast<uint32_t>(tag.end), static_cast<uint32_t>(text.size())};
          m_sheetDataOpen = "<" + sheetDataName + ">";
          m_sheetDataClose = "</" + sheetDataName + ">";
        } else {
          m_before = {0, static_cast<uint32_t>(tag.end)};
          scanRows(scanner, sheetDataName);
        }
        break;
      }
      if (tag.type == Tag::Type::Start)
        scanner.skipElement(tag);
    }
  }
  // With no sheet data at all, everything counts as standing before the rows. The flag makes the
  // first added row go through the frame tree, which has a place for it.
  if (!hasSheetData) {
    m_before = {0, static_cast<uint32_t>(text.size())};
    m_after = {static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size())};
    m_sheetDataMissing = true;
  }
  // The end of the text that belongs to the rows. For an empty or absent sheet data element it
  // equals the start, so that build() copies nothing in between; with m_after.begin it would copy
  // the self-closing element along.
  m_rowsEnd = m_sheetDataOpen.empty() && hasSheetData ? m_after.begin : m_before.end;
  loadFrame(hasSheetData);
}

// Indexes rows and cells as offsets into m_xml, starting just behind the opening tag of the sheet
// data. Elements with other names are skipped whole, but their bytes lie between the indexed
// spans, where build() can copy them from.
void Worksheet::scanRows(MarkupScanner &scanner, std::string_view sheetDataName)
{
  const std::string rowName = m_prefix + "row";
  const std::string cellName = m_prefix + "c";
  const std::string_view text(m_xml.constData(), static_cast<size_t>(m_xml.size()));
  int previousRow = 0;
  bool rowsSorted = true;
  for (;;) {
    const Tag tag = scanner.next();
    if (tag.type == Tag::Type::EndOfInput)
      throw WorkbookError("the sheet data is never closed");
    if (tag.type == Tag::Type::Other)
      continue;
    if (tag.type == Tag::Type::End) {
      if (tag.name != sheetDataName)
        throw WorkbookError("the sheet data is closed by </" + std::string(tag.name) + ">");
      m_after = {static_cast<uint32_t>(tag.begin), static_cast<uint32_t>(text.size())};
      break;
    }
    if (tag.name != rowName) {
      if (tag.type == Tag::Type::Start)
        scanner.skipElement(tag);
      continue;
    }

    RowRef row{0,
               {static_cast<uint32_t>(tag.begin), static_cast<uint32_t>(tag.end)},
               static_cast<uint32_t>(tag.end),
               tag.type == Tag::Type::Empty,
               false,
               false,
               true,
               {}};
    std::string_view number;
    // A missing number or address is worked out from the position but remembered as missing,
    // because the element would shift as soon as something is inserted before it. build() writes
    // it out when it rebuilds the row.
    row.hasRef = findAttribute(tag.attributes, "r", number);
    if (row.hasRef) {
      if (!parseInt(number, row.row) || row.row < 1 || row.row > kMaxRow)
        throw WorkbookError("a row is numbered \"" + std::string(number) + "\"");
    } else {
      row.row = previousRow + 1; // rows without a number follow on from the one before
      if (row.row > kMaxRow)
        throw WorkbookError("it has too many rows");
    }
    // Strictly greater, so a repeated number also counts as unsorted and reaches the search for
    // duplicates below. The same goes for columns.
    rowsSorted = rowsSorted && row.row > previousRow;
    previousRow = row.row;

    int previousColumn = 0;
    bool cellsSorted = true;
    while (!row.selfClosing) {
      const Tag inner = scanner.next();
      if (inner.type == Tag::Type::EndOfInput)
        throw WorkbookError("row " + std::to_string(row.row) + " is never closed");
      if (inner.type == Tag::Type::Other)
        continue;
      if (inner.type == Tag::Type::End) {
        if (inner.name != rowName)
          throw WorkbookError("row " + std::to_string(row.row) + " is closed by </" + std::string(inner.name) + ">");
        row.span.end = static_cast<uint32_t>(inner.end);
        break;
      }
      if (inner.name != cellName) {
        if (inner.type == Tag::Type::Start)
          scanner.skipElement(inner);
        continue;
      }
      CellRef cell{0, {static_cast<uint32_t>(inner.begin), static_cast<uint32_t>(inner.end)}, false};
      std::string_view ref;
      cell.hasRef = findAttribute(inner.attributes, "r", ref);
      if (cell.hasRef) {
        int refRow = 0;
        if (!parseAddress(ref.data(), ref.size(), refRow, cell.column))
          throw WorkbookError("a cell is addressed \"" + std::string(ref) + "\"");
      } else {
        // A cell without an address follows the one before it: after a cell in column 3 it stands
        // in column 4, and as the first in its row in column 1.
        cell.column = previousColumn + 1;
        if (cell.column > kMaxColumn)
          throw WorkbookError("row " + std::to_string(row.row) + " has too many cells");
      }
      // Until here the span covers the start tag only; skipElement returns the matching end tag,
      // whose end completes it.
      if (inner.type == Tag::Type::Start)
        cell.span.end = static_cast<uint32_t>(scanner.skipElement(inner).end);
      cellsSorted = cellsSorted && cell.column > previousColumn;
      previousColumn = cell.column;
      m_maxColumn = std::max(m_maxColumn, cell.column);

      // Shared formulas are rare; only cells that mention one are parsed now.
      const std::string_view markup = view(m_xml, cell.span.begin, cell.span.end);
      if (markup.find("shared") != std::string_view::npos) {
        pugi::xml_document document;
        pugi::xml_node c = parseFragment(document, markup, row.row, cell.column);
        // The prefix is put together by hand because m_names is not filled until loadFrame(),
        // which runs after this scan.
        pugi::xml_node f = c.child((m_prefix + "f").c_str());
        if (f && std::strcmp(f.attribute("t").value(), "shared") == 0) {
          const std::string si = f.attribute("si").value();
          m_sharedMembers[si].emplace_back(row.row, cell.column);
          // The member that has both a range and a text is the anchor, from which the others take
          // their formula. It is also listed among the members.
          if (f.attribute("ref") && *f.child_value())
            m_sharedFormulas[si] = SharedFormula{row.row, cell.column, f.child_value()};
        }
      }
      row.cells.push_back(cell);
    }
    if (!cellsSorted) {
      // The index is sorted for the binary searches, but the bytes keep their old order. The flag
      // stops build() from copying the text between two neighbours of the index, which could
      // contain other cells.
      row.cellsInOrder = false;
      std::stable_sort(row.cells.begin(), row.cells.end(), [](const CellRef &a, const CellRef &b) { return a.column < b.column; });
      // Two cells in one place: which one holds the value is anyone's guess.
      auto twin = std::adjacent_find(row.cells.begin(), row.cells.end(),
                                     [](const CellRef &a, const CellRef &b) { return a.column == b.column; });
      if (twin != row.cells.end())
        throw WorkbookError("it has two cells at " + cellAddress(row.row, twin->column));
    }
    // A row without cells, for example one that only sets a height, does not count towards the
    // last row, so appendRow() may still fill it.
    if (!row.cells.empty())
      m_maxRow = std::max(m_maxRow, row.row);
    m_rows.push_back(std::move(row));
  }
  if (!rowsSorted) {
    m_rowsInOrder = false;
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const RowRef &a, const RowRef &b) { return a.row < b.row; });
    auto twin = std::adjacent_find(m_rows.begin(), m_rows.end(), [](const RowRef &a, const RowRef &b) { return a.row == b.row; });
    if (twin != m_rows.end())
      throw WorkbookError("it has two rows numbered " + std::to_string(twin->row));
  }
}

// Parses the part without its rows, which keeps the tree small however long the sheet is. The rows
// are replaced by a processing instruction, which XML allows inside any element, and build() later
// splits the serialized tree at that place.
void Worksheet::loadFrame(bool hasSheetData)
{
  QByteArray frame;
  frame.reserve(static_cast<int>(m_before.end - m_before.begin + m_after.end - m_after.begin) + 64);
  append(frame, view(m_xml, m_before.begin, m_before.end));
  if (hasSheetData) {
    append(frame, m_sheetDataOpen);
    frame += "<?";
    frame += kRowsMarker;
    frame += "?>";
    append(frame, m_sheetDataClose);
  }
  append(frame, view(m_xml, m_after.begin, m_after.end));
  parseXml(m_frame, frame, m_partName);
  pugi::xml_node root = m_frame.document_element();
  m_names = XmlNames(root, ns::kMain, ns::kMainStrict);
  // The scan went by the prefix alone; here it is compared with the one that is bound to a
  // spreadsheet namespace.
  if (m_names.prefix() != m_prefix)
    throw WorkbookError("its worksheet element is not in the spreadsheet namespace");
  // Only the tree gets the new element. m_framePending stays as it is, so a sheet without edits is
  // still written from its original bytes.
  if (!hasSheetData)
    insertInWorksheetOrder("sheetData").append_child(pugi::node_pi).set_name(kRowsMarker);
}

// An empty sheet reports 1, as does maxColumn(), while the fields themselves stay 0. The exact
// count matters to appendRow(), so it uses the field.
int Worksheet::maxRow() const
{
  return std::max(m_maxRow, 1);
}

int Worksheet::maxColumn() const
{
  return std::max(m_maxColumn, 1);
}

// Binary search, which relies on m_rows being sorted. The pointer is good only until rowFor()
// inserts a row.
const Worksheet::RowRef *Worksheet::findRow(int row) const
{
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowRef &r, int n) { return r.row < n; });
  return it != m_rows.end() && it->row == row ? &*it : nullptr;
}

// An edit wins over the stored bytes. For a cell added since the last save the edit is the only
// source, since its span is empty.
std::string Worksheet::cellMarkup(int row, const CellRef &cell) const
{
  auto edited = m_edited.find({row, cell.column});
  if (edited != m_edited.end())
    return edited->second;
  return std::string(view(m_xml, cell.span.begin, cell.span.end));
}

CellValue Worksheet::cell(int row, int column) const
{
  const RowRef *r = findRow(row);
  if (!r)
    return {};
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column, [](const CellRef &c, int n) { return c.column < n; });
  if (it == r->cells.end() || it->column != column)
    return {};
  return readCell(cellMarkup(row, *it), row, column);
}

std::vector<CellValue> Worksheet::rowValues(int row) const
{
  // Column n goes to index n - 1, and missing cells stay default values. The index cannot run past
  // the end, since both scanRows() and assign() raise m_maxColumn to cover the cells they add.
  std::vector<CellValue> values(static_cast<size_t>(maxColumn()));
  if (const RowRef *r = findRow(row))
    for (const CellRef &c : r->cells)
      values[static_cast<size_t>(c.column - 1)] = readCell(cellMarkup(row, c), row, c.column);
  return values;
}

std::vector<std::pair<int, int>> Worksheet::cellPositions() const
{
  std::vector<std::pair<int, int>> positions;
  for (const RowRef &r : m_rows)
    for (const CellRef &c : r.cells)
      positions.emplace_back(r.row, c.column);
  return positions;
}

// A formula comes first, then the stored value according to the cell's type. The type is looked at
// only when there is no formula text to show.
CellValue Worksheet::readCell(std::string_view markup, int row, int column) const
{
  using Kind = CellValue::Kind;
  pugi::xml_document document;
  const pugi::xml_node c = parseFragment(document, markup, row, column);

  if (pugi::xml_node f = m_names.child(c, "f")) {
    if (*f.child_value())
      return {Kind::Formula, QLatin1Char('=') + QString::fromUtf8(f.child_value())};
    // Members of a shared formula carry no text of their own. With the anchor in B2, the cell in
    // C5 gets the anchor's formula moved by 3 rows and 1 column.
    if (std::strcmp(f.attribute("t").value(), "shared") == 0) {
      auto anchor = m_sharedFormulas.find(f.attribute("si").value());
      if (anchor != m_sharedFormulas.end())
        return {Kind::Formula, QLatin1Char('=') + fromUtf8(translateFormula(anchor->second.text, row - anchor->second.row,
                                                                            column - anchor->second.column))};
    }
    // An empty <f> (part of an array or a data table): the cached value stands.
  }

  const std::string_view type = c.attribute("t").value();
  pugi::xml_node v = m_names.child(c, "v");
  const char *raw = v.child_value();

  // Has to come before the test for a value element, because an inline string keeps its text
  // elsewhere.
  if (type == "inlineStr")
    return {Kind::Text, fromUtf8(stringItemText(m_names.child(c, "is"), m_names))};
  // A cell that is there only for its style reads like one that does not exist.
  if (!v)
    return {};
  if (type == "s") {
    int index = -1;
    if (!parseInt(raw, index) || index < 0 || static_cast<size_t>(index) >= m_context->sharedStrings.size())
      throw WorkbookError("cell " + cellAddress(row, column) + " refers to a shared string that does not exist");
    return {Kind::Text, fromUtf8(m_context->sharedStrings[static_cast<size_t>(index)])};
  }
  if (type == "str")
    return {Kind::Text, fromUtf8(decodeEscapes(raw))};
  if (type == "b")
    return {Kind::Boolean, std::strcmp(raw, "0") == 0 ? QStringLiteral("FALSE") : QStringLiteral("TRUE")};
  if (type == "e")
    return {Kind::Error, QString::fromUtf8(raw)};
  if (type == "d") {
    if (auto text = isoDateText(raw))
      return {Kind::Date, fromUtf8(*text)};
    return {Kind::Text, QString::fromUtf8(raw)};
  }

  // from_chars takes neither leading white space nor a plus sign, so both are removed first: "
  // +1.5 " becomes "1.5". What is still no number, or is out of range for a double, is returned as
  // text and not refused.
  std::string_view number(raw);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.front())))
    number.remove_prefix(1);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back())))
    number.remove_suffix(1);
  if (!number.empty() && number.front() == '+')
    number.remove_prefix(1);
  double value = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || parsed.ec != std::errc() || parsed.ptr != number.data() + number.size())
    return {Kind::Text, QString::fromUtf8(raw)};

  // A style that is missing, malformed or beyond the known formats leaves the value a plain
  // number. So does a date format whose serial number yields no date.
  int style = 0;
  if (pugi::xml_attribute s = c.attribute("s");
      s && parseInt(s.value(), style) && style >= 0 && static_cast<size_t>(style) < m_context->cellFormatKinds.size()) {
    const NumberFormatKind kind = m_context->cellFormatKinds[static_cast<size_t>(style)];
    if (kind != NumberFormatKind::Plain)
      if (auto text = serialDateText(value, m_context->date1904, kind))
        return {Kind::Date, fromUtf8(*text)};
  }
  return {Kind::Number, fromUtf8(numberText(value))};
}

void Worksheet::assign(const QString &address, const QString &value, WriteMode mode)
{
  const QByteArray latin = address.toLatin1();
  int row = 0;
  int column = 0;
  if (!parseAddress(latin.constData(), static_cast<size_t>(latin.size()), row, column))
    throw WorkbookError("\"" + address.toStdString() + "\" is not a cell address");
  assign(row, column, value, mode);
}

void Worksheet::assign(int row, int column, const QString &value, WriteMode mode)
{
  using Kind = CellValue::Kind;
  if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
    throw WorkbookError("cell row " + std::to_string(row) + ", column " + std::to_string(column) + " is outside the sheet");
  // Half a surrogate pair has no UTF-8 form, so it could not be written to the part.
  if (hasLoneSurrogate(value))
    throw WorkbookError("the text for cell " + cellAddress(row, column) + " holds half a character (a lone surrogate)");

  CellValue wanted{Kind::Text, value};
  // A lone "=" is text, since no formula would follow it.
  if (mode == WriteMode::Rules && value.size() > 1 && value.front() == QLatin1Char('=')) {
    // A formula's text has no escapes: what XML cannot carry, it cannot hold.
    if (!isXmlText(value))
      throw WorkbookError("the formula for cell " + cellAddress(row, column) + " holds a control character that a formula cannot hold");
    wanted.kind = Kind::Formula;
  } else if (mode == WriteMode::Rules &&
             std::any_of(kErrorCodes.begin(), kErrorCodes.end(), [&](const char *code) { return value == QLatin1String(code); })) {
    wanted.kind = Kind::Error;
  } else if (value.size() > kMaxTextLength) {
    // The limit counts UTF-16 units. If the last unit kept is the first half of a pair, its second
    // half lies beyond the cut, so one unit less is kept.
    int length = kMaxTextLength;
    if (value.at(length - 1).isHighSurrogate()) // never split a character in two
      --length;
    wanted.text = value.left(length);
  }
  // Writing what is already there leaves no trace: no edit is recorded and the row stays
  // untouched. Compared after shortening, so an overlong text written twice counts as unchanged
  // the second time.
  if (cell(row, column) == wanted)
    return;

  // The new markup starts from the old cell, so its style and anything else
  // it carries stay.
  pugi::xml_document document;
  pugi::xml_node c;
  const RowRef *existingRow = findRow(row);
  // Without a row the iterator is only a placeholder; it must not be compared or followed before
  // existingRow has been tested.
  auto existing = existingRow ? std::find_if(existingRow->cells.begin(), existingRow->cells.end(),
                                             [&](const CellRef &cell) { return cell.column == column; })
                              : std::vector<CellRef>::const_iterator();
  if (existingRow && existing != existingRow->cells.end()) {
    c = parseFragment(document, cellMarkup(row, *existing), row, column);
  } else {
    c = document.append_child(m_names.qualified("c").c_str());
  }
  // The stored markup must name its own address, because build() writes edited cells as they are
  // and takes the address for granted.
  if (!c.attribute("r"))
    c.prepend_attribute("r") = cellAddress(row, column).c_str();

  pugi::xml_node f = m_names.child(c, "f");
  // The same view of a formula as in readCell(): a text of its own or membership in a shared
  // group. An empty element from an array does not count.
  const bool hadFormula = f && (*f.child_value() || std::strcmp(f.attribute("t").value(), "shared") == 0);
  // Overwriting the anchor would leave the rest of the group without a text, so the others get
  // their own copies first.
  if (f && f.attribute("ref") && std::strcmp(f.attribute("t").value(), "shared") == 0)
    detachSharedFormula(row, column, f.attribute("si").value());

  for (const char *child : {"f", "v", "is"})
    while (pugi::xml_node n = m_names.child(c, child))
      c.remove_child(n);
  // Value metadata belongs to the value being replaced.
  for (const char *attribute : {"t", "cm", "vm"})
    while (c.remove_attribute(attribute)) // a damaged cell may name one twice
      ;

  switch (wanted.kind) {
  case Kind::Formula:
    // The equals sign belongs to the value as shown, not to the stored formula. No cached result
    // is written, since the old one was removed above and would not fit the new formula.
    c.append_child(m_names.qualified("f").c_str()).text().set(wanted.text.mid(1).toUtf8().constData());
    break;
  case Kind::Error:
    c.append_attribute("t") = "e";
    c.append_child(m_names.qualified("v").c_str()).text().set(wanted.text.toUtf8().constData());
    break;
  default: {
    // Inline strings keep the edit inside this part: the shared string table
    // and every other part stay as they are.
    c.append_attribute("t") = "inlineStr";
    pugi::xml_node t = c.append_child(m_names.qualified("is").c_str()).append_child(m_names.qualified("t").c_str());
    // Without this attribute a reader may drop white space at either end of the text.
    if (!wanted.text.isEmpty() && (isBlank(wanted.text.front()) || isBlank(wanted.text.back())))
      t.append_attribute("xml:space") = "preserve";
    t.text().set(encodeEscapes(wanted.text.toUtf8().toStdString()).c_str());
    break;
  }
  }

  // Fetched only now, because detachSharedFormula() goes through rowFor() as well and an insertion
  // there would make the reference invalid. The call to cellFor() matters for its effect: it marks
  // the row and makes room for a new cell.
  RowRef &rowRef = rowFor(row);
  cellFor(rowRef, column);
  m_edited[{row, column}] = serializeNode(c);
  // Keeps the value as the caller gave it, before any shortening, together with its mode, so that
  // ownEdits() can hand it out to be assigned again. A later write to the same cell replaces the
  // entry.
  m_ownEdits[{row, column}] = {value, mode};
  // Replacing one formula with another leaves the flag alone, since the set of formula cells stays
  // the same. Once set, it holds until markSaved(), even if the edit is undone.
  if (hadFormula != (wanted.kind == Kind::Formula))
    m_formulasChanged = true;
  m_maxRow = std::max(m_maxRow, row);
  m_maxColumn = std::max(m_maxColumn, column);
  growDimension(row, column);
}

void Worksheet::appendRow(const QStringList &values, WriteMode mode)
{
  // Follows the last row that has cells: with m_maxRow at 10 the values go to row 11, and in an
  // empty sheet to row 1.
  const int row = hasCells() ? m_maxRow + 1 : 1;
  if (row > kMaxRow)
    throw WorkbookError("the sheet has no room for another row");
  for (int i = 0; i < values.size(); ++i)
    assign(row, i + 1, values.at(i), mode);
  if (!values.isEmpty())
    m_appendedRows.push_back(row);
}

std::vector<Worksheet::OwnEdit> Worksheet::ownEdits() const
{
  std::vector<OwnEdit> edits;
  edits.reserve(m_ownEdits.size());
  for (const auto &[at, what] : m_ownEdits)
    edits.push_back({at.first, at.second, what.first, what.second});
  return edits;
}

// Reads from the stored bytes and passes over m_edited, so it gives the value as last loaded or
// saved even when the cell has been assigned since.
CellValue Worksheet::storedCell(int row, int column) const
{
  const RowRef *r = findRow(row);
  if (!r)
    return {};
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column, [](const CellRef &c, int n) { return c.column < n; });
  if (it == r->cells.end() || it->column != column || it->span.begin == it->span.end)
    return {}; // added since the last save
  return readCell(view(m_xml, it->span.begin, it->span.end), row, column);
}

Worksheet::RowRef &Worksheet::rowFor(int row)
{
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowRef &r, int n) { return r.row < n; });
  if (it != m_rows.end() && it->row == row)
    return *it;
  if (m_sheetDataMissing)
    m_framePending = true; // only the tree has a place for rows
  // An empty span, with its end at 0, marks a row that is not in m_xml. It is inserted in place to
  // keep m_rows sorted, which makes earlier row pointers and references invalid.
  return *m_rows.insert(it, RowRef{row, {}, 0, false, true, true, true, {}});
}

// Marks the row even when the cell is already there, because build() copies unmarked rows as they
// stand without looking for edits.
Worksheet::CellRef &Worksheet::cellFor(RowRef &row, int column)
{
  row.touched = true;
  auto it = std::lower_bound(row.cells.begin(), row.cells.end(), column, [](const CellRef &c, int n) { return c.column < n; });
  if (it != row.cells.end() && it->column == column)
    return *it;
  // The new entry has no bytes behind it, so the caller must put its markup into m_edited before
  // the sheet is built or read.
  return *row.cells.insert(it, CellRef{column, {}, true});
}

void Worksheet::detachSharedFormula(int anchorRow, int anchorColumn, const std::string &si)
{
  // The anchor carries the text for the whole group; before it is overwritten
  // every other member gets its own copy of the formula.
  auto group = m_sharedFormulas.find(si);
  if (group == m_sharedFormulas.end())
    return;
  // A copy, because the entry is erased before the loop uses its text and position.
  const SharedFormula shared = group->second;
  m_sharedFormulas.erase(group);
  for (auto [row, column] : m_sharedMembers[si]) {
    if (row == anchorRow && column == anchorColumn)
      continue;
    RowRef &rowRef = rowFor(row);
    CellRef &cellRef = cellFor(rowRef, column);
    pugi::xml_document document;
    // Goes through cellMarkup() to see earlier edits: a member that has been overwritten since is
    // no longer shared and is passed over below.
    pugi::xml_node c = parseFragment(document, cellMarkup(row, cellRef), row, column);
    pugi::xml_node f = m_names.child(c, "f");
    if (!f || std::strcmp(f.attribute("t").value(), "shared") != 0 || si != f.attribute("si").value())
      continue;
    if (!c.attribute("r"))
      c.prepend_attribute("r") = cellAddress(row, column).c_str();
    // Without these attributes the element is an ordinary formula. The cell's style and cached
    // value stay as they were.
    f.remove_attribute("t");
    f.remove_attribute("si");
    f.remove_attribute("ref");
    f.text().set(translateFormula(shared.text, row - shared.row, column - shared.column).c_str());
    m_edited[{row, column}] = serializeNode(c);
  }
  m_sharedMembers.erase(si);
}

// Widens the stated range to take in the cell and never narrows it. "B2:C5" with a new cell in A7
// becomes "A2:C7". A range that is missing or cannot be parsed is left as it is.
void Worksheet::growDimension(int row, int column)
{
  pugi::xml_node dimension = m_names.child(m_frame.document_element(), "dimension");
  pugi::xml_attribute ref = dimension.attribute("ref");
  if (!ref)
    return;
  const std::string text = ref.value();
  const size_t colon = text.find(':');
  const std::string first = text.substr(0, colon);
  const std::string last = colon == std::string::npos ? first : text.substr(colon + 1);
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  if (!parseAddress(first.data(), first.size(), firstRow, firstColumn) || !parseAddress(last.data(), last.size(), lastRow, lastColumn))
    return;
  if (row <= lastRow && column <= lastColumn && row >= firstRow && column >= firstColumn)
    return;
  const std::string from = cellAddress(std::min(firstRow, row), std::min(firstColumn, column));
  const std::string to = cellAddress(std::max(lastRow, row), std::max(lastColumn, column));
  ref.set_value((from + ":" + to).c_str());
  // The range lives in the tree, so the original bytes around the rows no longer serve and build()
  // must serialize the frame.
  m_framePending = true;
}

// Goes through the fixed order up to the wanted name and remembers the last element that is
// present. With "sheetPr" and "dimension" there, "sheetViews" goes behind "dimension"; with none
// of them it becomes the first child.
pugi::xml_node Worksheet::insertInWorksheetOrder(const char *localName)
{
  pugi::xml_node root = m_frame.document_element();
  pugi::xml_node after;
  for (const char *earlier : kLeadingChildren) {
    if (std::strcmp(earlier, localName) == 0)
      break;
    if (pugi::xml_node n = m_names.child(root, earlier))
      after = n;
  }
  const std::string name = m_names.qualified(localName);
  return after ? root.insert_child_after(name.c_str(), after) : root.prepend_child(name.c_str());
}

void Worksheet::freezeAtB2()
{
  pugi::xml_node root = m_frame.document_element();
  pugi::xml_node views = m_names.child(root, "sheetViews");
  if (!views)
    views = insertInWorksheetOrder("sheetViews");
  pugi::xml_node view = m_names.child(views, "sheetView");
  if (!view) {
    view = views.prepend_child(m_names.qualified("sheetView").c_str());
    view.append_attribute("workbookViewId") = "0";
  }
  pugi::xml_node pane = m_names.child(view, "pane");
  // A missing pane gives empty attribute values, so these tests hold only for a pane that exists.
  // When it is already as wanted, the frame is not marked and its bytes stay the same.
  auto has = [&](const char *attribute, const char *value) { return std::strcmp(pane.attribute(attribute).value(), value) == 0; };
  if (pane && has("xSplit", "1") && has("ySplit", "1") && has("topLeftCell", "B2") && has("state", "frozen") &&
      has("activePane", "bottomRight"))
    return;

  // Selections name the pane they belong to, so the old ones go together with the old split.
  for (const char *child : {"pane", "selection"})
    while (pugi::xml_node n = m_names.child(view, child))
      view.remove_child(n);
  pane = view.prepend_child(m_names.qualified("pane").c_str());
  pane.append_attribute("xSplit") = "1";
  pane.append_attribute("ySplit") = "1";
  pane.append_attribute("topLeftCell") = "B2";
  pane.append_attribute("activePane") = "bottomRight";
  pane.append_attribute("state") = "frozen";
  pugi::xml_node previous = pane;
  // One selection for each pane but the top left one, which holds just A1. Inserting each behind
  // the previous one keeps them after the pane element and in this order.
  for (auto [name, cell] : {std::pair{"topRight", "B1"}, std::pair{"bottomLeft", "A2"}, std::pair{"bottomRight", "B2"}}) {
    pugi::xml_node selection = view.insert_child_after(m_names.qualified("selection").c_str(), previous);
    selection.append_attribute("pane") = name;
    selection.append_attribute("activeCell") = cell;
    selection.append_attribute("sqref") = cell;
    previous = selection;
  }
  m_framePending = true;
}

// Starts from the original tag, so that attributes such as height and style survive, and changes
// only what a rebuilt row needs.
std::string Worksheet::rowStartTag(const RowRef &row) const
{
  if (row.span.end == 0)
    return "<" + m_prefix + "row r=\"" + std::to_string(row.row) + "\">";
  std::string tag(view(m_xml, row.span.begin, row.inner));
  // The row will now be closed by an end tag of its own, so the opening tag must not close itself.
  if (row.selfClosing) {
    tag.erase(tag.size() - 2); // "/>"
    tag += '>';
  }
  // The attribute goes right behind the element name: past "<", the prefix and the three letters
  // of "row", which is offset 4 without a prefix and 6 with "x:".
  if (!row.hasRef) // a row inserted before it would otherwise renumber it
    tag.insert(1 + m_prefix.size() + 3, " r=\"" + std::to_string(row.row) + "\"");
  // "spans" is only a hint for readers, but it must stay true.
  std::string_view spans;
  const std::string_view attributes = std::string_view(tag).substr(1 + m_prefix.size() + 3);
  if (findAttribute(attributes, "spans", spans) && !row.cells.empty()) {
    // `spans` points into `tag`, so its offset is the difference of the two pointers. It has to be
    // taken before the replacement below changes the string.
    const size_t at = static_cast<size_t>(spans.data() - tag.data());
    const size_t length = spans.size();
    const size_t colon = spans.find(':');
    int first = row.cells.front().column;
    int last = row.cells.back().column;
    int oldFirst = 0, oldLast = 0;
    if (colon != std::string_view::npos && parseInt(spans.substr(0, colon), oldFirst) && parseInt(spans.substr(colon + 1), oldLast)) {
      // Widens the old range where it can be read: "2:5" with cells in columns 1 to 4 becomes
      // "1:5". Otherwise, as with a list of several ranges, the extent of the cells takes its
      // place.
      first = std::min(first, oldFirst);
      last = std::max(last, oldLast);
    }
    tag.replace(at, length, std::to_string(first) + ":" + std::to_string(last));
  }
  return tag;
}

// Writes the new bytes and their index side by side into `built` and leaves the index and edits of
// the sheet alone, so that a save that fails loses nothing.
void Worksheet::build(Built &built) const
{
  // Where the rows go, and what stands around them.
  QByteArray before;
  QByteArray after;
  // A changed frame is serialized and split at the marker. Otherwise the original bytes are used,
  // with the tags kept aside for an empty sheet data element, if there are any, so an unchanged
  // frame stays as it was byte for byte.
  if (m_framePending) {
    const QByteArray frame = serializeXml(m_frame);
    const QByteArray marker = QByteArray("<?") + kRowsMarker + "?>";
    const int at = frame.indexOf(marker);
    if (at < 0)
      throw WorkbookError("part " + m_partName + " lost its rows");
    before = frame.left(at);
    after = frame.mid(at + marker.size());
  } else {
    before = QByteArray::fromRawData(m_xml.constData() + m_before.begin, static_cast<int>(m_before.end - m_before.begin));
    before += QByteArray::fromStdString(m_sheetDataOpen);
    after = QByteArray::fromStdString(m_sheetDataClose);
    after.append(m_xml.constData() + m_after.begin, static_cast<int>(m_after.end - m_after.begin));
  }

  QByteArray &out = built.xml;
  out.clear();
  out.reserve(static_cast<int>(before.size() + after.size() + (m_after.begin - m_before.end) + m_edited.size() * 64));
  out += before;
  built.beforeLength = static_cast<size_t>(out.size());
  built.rows.clear();
  built.rows.reserve(m_rows.size());
  built.cuts.clear();
  int pieceGroup = -1;

  uint32_t position = m_before.end; // how far the original rows have been copied
  for (const RowRef &row : m_rows) {
    RowRef placed = row;
    const bool original = row.span.end != 0;
    // What stood between the rows; when they stood out of order, that text
    // may hold other rows, and only the rows themselves are written.
    if (original && m_rowsInOrder && row.span.begin >= position)
      append(out, view(m_xml, position, row.span.begin));
    placed.span.begin = static_cast<uint32_t>(out.size());
    // Rows are grouped by number, not by count: 1 to 255 are group 0 and 256 to 511 group 1. An
    // edit therefore does not move later rows into another piece, and groups without rows get no
    // cut.
    if (row.row / kRowsPerPiece != pieceGroup) {
      pieceGroup = row.row / kRowsPerPiece;
      built.cuts.push_back(placed.span.begin);
    }

    if (original && !row.touched) {
      // Signed and wide, since the row may move either way. A row that stood at 1000 and lands at
      // 1040 has a shift of 40, so its cell at 1010 is now at 1050.
      const int64_t shift = static_cast<int64_t>(out.size()) - row.span.begin;
      append(out, view(m_xml, row.span.begin, row.span.end));
      placed.inner = static_cast<uint32_t>(row.inner + shift);
      for (CellRef &c : placed.cells)
        c.span = {static_cast<uint32_t>(c.span.begin + shift), static_cast<uint32_t>(c.span.end + shift)};
    } else {
      append(out, rowStartTag(row));
      placed.inner = static_cast<uint32_t>(out.size());
      // The copy describes the row as just written: opened by a tag of its own, numbered, and with
      // its cells in order.
      placed.selfClosing = false;
      placed.hasRef = true;
      placed.touched = false;
      placed.cellsInOrder = true;
      const bool hasContent = original && !row.selfClosing;
      // Offset in the old bytes, not in the output. It lets whatever stands between the cells be
      // copied along when the row is rebuilt.
      uint32_t inside = hasContent ? row.inner : 0; // how far the row's own text has been copied
      for (CellRef &c : placed.cells) {
        const bool originalCell = c.span.end != 0;
        if (originalCell && row.cellsInOrder && hasContent && c.span.begin >= inside)
          append(out, view(m_xml, inside, c.span.begin));
        const uint32_t begin = static_cast<uint32_t>(out.size());
        auto edited = m_edited.find({row.row, c.column});
        if (edited != m_edited.end()) {
          append(out, edited->second);
          c.hasRef = true;
        } else if (!c.hasRef) {
          // A cell inserted before it would otherwise move it along.
          std::string markup(view(m_xml, c.span.begin, c.span.end));
          // Goes right behind "<c" and the prefix, so `<c s="1">` in B3 becomes `<c r="B3"
          // s="1">`.
          markup.insert(1 + m_prefix.size() + 1, " r=\"" + cellAddress(row.row, c.column) + "\"");
          append(out, markup);
          c.hasRef = true;
        } else {
          append(out, view(m_xml, c.span.begin, c.span.end));
        }
        // Moves past the old cell even when an edit took its place, so the replaced markup is not
        // copied again. The maximum covers cells that stood out of order.
        if (originalCell && hasContent)
          inside = std::max(inside, c.span.end);
        c.span = {begin, static_cast<uint32_t>(out.size())};
      }
      if (hasContent)
        append(out, view(m_xml, inside, row.span.end)); // the rest of the row, its end tag included
      else
        append(out, "</" + m_prefix + "row>");
    }
    placed.span.end = static_cast<uint32_t>(out.size());
    if (original)
      position = std::max(position, row.span.end);
    built.rows.push_back(std::move(placed));
  }
  // Text behind the last row, up to the closing tag of the sheet data.
  if (m_rowsEnd > position)
    append(out, view(m_xml, position, m_rowsEnd));
  // The two lengths tell markSaved() where the rows begin and end without another scan.
  built.afterLength = static_cast<size_t>(after.size());
  out += after;
}

// Gives the cuts for the bytes as last stored, so they can be compared with those of a new build.
// The result is empty when those bytes lack the layout build() gives them: rows out of order, a
// frame about to change, or no real pair of sheet data tags.
std::vector<uint32_t> Worksheet::storedPieceCuts() const
{
  std::vector<uint32_t> cuts;
  if (!m_rowsInOrder || m_framePending || m_sheetDataMissing || !m_sheetDataOpen.empty() || !m_sheetDataClose.empty())
    return cuts;
  // The groups that build() cuts at, where their first row begins.
  int pieceGroup = -1;
  for (const RowRef &row : m_rows) {
    if (row.span.end == 0)
      return {}; // a row added since
    if (row.row / kRowsPerPiece != pieceGroup) {
      pieceGroup = row.row / kRowsPerPiece;
      // Touched rows still count, because their spans refer to the stored bytes and not to the
      // edits.
      cuts.push_back(row.span.begin);
    }
  }
  return cuts;
}

// Keeps the build in m_built, whose buffer the returned array shares. markSaved() recognizes the
// bytes by that buffer.
QByteArray Worksheet::toXml() const
{
  build(m_built);
  return m_built.xml;
}

void Worksheet::markSaved(const QByteArray &xml)
{
  // Compares buffers, not contents: only the array from the latest toXml(), or an implicitly
  // shared copy of it, is accepted, and a deep copy with the same bytes is refused. No edit may
  // come between the two calls, since the edits are cleared below and the index describes the
  // built bytes.
  if (xml.constData() != m_built.xml.constData())
    throw WorkbookError("part " + m_partName + " was saved from another state");
  m_xml = xml;
  m_rows = std::move(m_built.rows);
  // build() wrote rows and cells in ascending order, so the text between them can be copied again
  // from now on.
  m_rowsInOrder = true;
  const auto size = static_cast<uint32_t>(m_xml.size());
  m_before = {0, static_cast<uint32_t>(m_built.beforeLength)};
  m_after = {static_cast<uint32_t>(size - m_built.afterLength), size};
  m_rowsEnd = m_after.begin;
  m_sheetDataMissing = false;
  // These tags, if there were any, are now part of the stored bytes around the rows; kept here,
  // they would be written twice next time.
  m_sheetDataOpen.clear();
  m_sheetDataClose.clear();
  m_edited.clear();
  m_ownEdits.clear();
  m_appendedRows.clear();
  // The tree already holds what was written, so the stored bytes can serve for the frame again.
  m_framePending = false;
  m_formulasChanged = false;
  m_built = Built();
}

} // namespace xlsx
