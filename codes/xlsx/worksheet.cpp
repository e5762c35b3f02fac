#include "xlsx/worksheet.h"

#include "xlsx/error.h"
#include "xlsx/formula.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace xlsx {

namespace {

const std::array<const char *, 7> kErrorCodes = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};

// The order of a worksheet's leading children, as the schema fixes it; a part
// we add must go after the ones before it.
const std::array<const char *, 6> kLeadingChildren = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData"};

bool parseInt(std::string_view text, int &value)
{
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

QString fromUtf8(const std::string &text)
{
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool isBlank(QChar c)
{
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

QString columnLetters(int column)
{
  QString letters;
  while (column > 0) {
    const int digit = (column - 1) % 26;
    letters.prepend(QLatin1Char(static_cast<char>('A' + digit)));
    column = (column - 1) / 26;
  }
  return letters;
}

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

// The text of a string item (<si> or <is>): its own <t> and the <t> of each
// rich-text run, without the phonetic guide runs.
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

Worksheet::Worksheet(pugi::xml_document &&document, std::string partName, const ReadContext *context)
    : m_document(std::move(document))
    , m_partName(std::move(partName))
    , m_context(context)
{
  pugi::xml_node root = m_document.document_element();
  m_names = XmlNames(root, ns::kMain, ns::kMainStrict);
  if (!m_names.is(root, "worksheet"))
    throw WorkbookError("part " + m_partName + " is not a worksheet");
  buildIndex();
}

void Worksheet::buildIndex()
{
  pugi::xml_node root = m_document.document_element();
  m_sheetData = m_names.child(root, "sheetData");
  if (!m_sheetData)
    return;
  int previousRow = 0;
  bool rowsSorted = true;
  for (pugi::xml_node rowNode = m_sheetData.first_child(); rowNode; rowNode = rowNode.next_sibling()) {
    if (!m_names.is(rowNode, "row"))
      continue;
    int rowNumber = 0;
    pugi::xml_attribute r = rowNode.attribute("r");
    if (r) {
      if (!parseInt(r.value(), rowNumber) || rowNumber < 1 || rowNumber > kMaxRow)
        throw WorkbookError("part " + m_partName + " has a row numbered \"" + r.value() + "\"");
    } else {
      // A row without a number follows on from the one before; naming it keeps
      // that true when rows are inserted before it.
      rowNumber = previousRow + 1;
      rowNode.append_attribute("r") = rowNumber;
    }
    rowsSorted = rowsSorted && rowNumber > previousRow;
    previousRow = rowNumber;

    RowRef row{rowNumber, rowNode, {}};
    int previousColumn = 0;
    bool cellsSorted = true;
    for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
      if (!m_names.is(c, "c"))
        continue;
      int column = 0;
      pugi::xml_attribute ref = c.attribute("r");
      if (ref) {
        int refRow = 0;
        if (!parseAddress(ref.value(), std::strlen(ref.value()), refRow, column))
          throw WorkbookError("part " + m_partName + " has a cell addressed \"" + ref.value() + "\"");
      } else {
        column = previousColumn + 1;
        if (column > kMaxColumn)
          throw WorkbookError("part " + m_partName + " has a row with too many cells");
        c.append_attribute("r") = (columnLetters(column) + QString::number(rowNumber)).toUtf8().constData();
      }
      cellsSorted = cellsSorted && column > previousColumn;
      previousColumn = column;
      row.cells.push_back({column, c});
      m_maxColumn = std::max(m_maxColumn, column);

      pugi::xml_node f = m_names.child(c, "f");
      if (f && std::strcmp(f.attribute("t").value(), "shared") == 0 && f.attribute("ref") && *f.child_value())
        m_sharedFormulas[f.attribute("si").value()] = SharedFormula{rowNumber, column, f.child_value()};
    }
    if (!cellsSorted)
      std::stable_sort(row.cells.begin(), row.cells.end(), [](const CellRef &a, const CellRef &b) { return a.column < b.column; });
    if (!row.cells.empty())
      m_maxRow = std::max(m_maxRow, rowNumber);
    m_rows.push_back(std::move(row));
  }
  if (!rowsSorted)
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const RowRef &a, const RowRef &b) { return a.row < b.row; });
}

int Worksheet::maxRow() const
{
  return std::max(m_maxRow, 1);
}

int Worksheet::maxColumn() const
{
  return std::max(m_maxColumn, 1);
}

const Worksheet::RowRef *Worksheet::findRow(int row) const
{
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowRef &r, int n) { return r.row < n; });
  return it != m_rows.end() && it->row == row ? &*it : nullptr;
}

CellValue Worksheet::cell(int row, int column) const
{
  const RowRef *r = findRow(row);
  if (!r)
    return {};
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column, [](const CellRef &c, int n) { return c.column < n; });
  if (it == r->cells.end() || it->column != column)
    return {};
  return readCell(it->node, row, column);
}

std::vector<CellValue> Worksheet::rowValues(int row) const
{
  std::vector<CellValue> values(static_cast<size_t>(maxColumn()));
  if (const RowRef *r = findRow(row))
    for (const CellRef &c : r->cells)
      values[static_cast<size_t>(c.column - 1)] = readCell(c.node, row, c.column);
  return values;
}

bool Worksheet::hasFormula(pugi::xml_node c) const
{
  pugi::xml_node f = m_names.child(c, "f");
  return f && (*f.child_value() || std::strcmp(f.attribute("t").value(), "shared") == 0);
}

CellValue Worksheet::readCell(pugi::xml_node c, int row, int column) const
{
  using Kind = CellValue::Kind;
  if (pugi::xml_node f = m_names.child(c, "f")) {
    if (*f.child_value())
      return {Kind::Formula, QLatin1Char('=') + QString::fromUtf8(f.child_value())};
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

  if (type == "inlineStr") {
    pugi::xml_node is = m_names.child(c, "is");
    return {Kind::Text, fromUtf8(stringItemText(is, m_names))};
  }
  if (!v)
    return {};
  if (type == "s") {
    int index = -1;
    if (!parseInt(raw, index) || index < 0 || static_cast<size_t>(index) >= m_context->sharedStrings.size())
      throw WorkbookError("cell " + columnLetters(column).toStdString() + std::to_string(row) +
                          " refers to a shared string that does not exist");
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

  int style = 0;
  if (pugi::xml_attribute s = c.attribute("s"); s && parseInt(s.value(), style) && style >= 0 &&
                                                 static_cast<size_t>(style) < m_context->cellFormatKinds.size()) {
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
  if (!isXmlText(value))
    throw WorkbookError("the text for cell " + columnLetters(column).toStdString() + std::to_string(row) +
                        " holds a control character that a workbook cell cannot store");

  CellValue wanted{Kind::Text, value};
  if (mode == WriteMode::Rules && value.size() > 1 && value.front() == QLatin1Char('=')) {
    wanted.kind = Kind::Formula;
  } else if (mode == WriteMode::Rules &&
             std::any_of(kErrorCodes.begin(), kErrorCodes.end(), [&](const char *code) { return value == QLatin1String(code); })) {
    wanted.kind = Kind::Error;
  } else if (value.size() > kMaxTextLength) {
    int length = kMaxTextLength;
    if (value.at(length - 1).isHighSurrogate()) // never split a character in two
      --length;
    wanted.text = value.left(length);
  }
  if (cell(row, column) == wanted)
    return;

  RowRef &rowRef = rowFor(row);
  pugi::xml_node c = cellFor(rowRef, column);
  const bool hadFormula = hasFormula(c);
  if (pugi::xml_node f = m_names.child(c, "f"); f && f.attribute("ref") && std::strcmp(f.attribute("t").value(), "shared") == 0)
    detachSharedFormula(c);

  for (const char *child : {"f", "v", "is"})
    while (pugi::xml_node n = m_names.child(c, child))
      c.remove_child(n);
  // Value metadata belongs to the value being replaced.
  for (const char *attribute : {"t", "cm", "vm"})
    c.remove_attribute(attribute);

  switch (wanted.kind) {
  case Kind::Formula:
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
    if (!wanted.text.isEmpty() && (isBlank(wanted.text.front()) || isBlank(wanted.text.back())))
      t.append_attribute("xml:space") = "preserve";
    t.text().set(encodeEscapes(wanted.text.toUtf8().toStdString()).c_str());
    break;
  }
  }
  if (hadFormula != (wanted.kind == Kind::Formula))
    m_formulasChanged = true;
  m_maxRow = std::max(m_maxRow, row);
  m_maxColumn = std::max(m_maxColumn, column);
  growDimension(row, column);
  m_modified = true;
}

void Worksheet::appendRow(const QStringList &values, WriteMode mode)
{
  const int row = hasCells() ? m_maxRow + 1 : 1;
  if (row > kMaxRow)
    throw WorkbookError("the sheet has no room for another row");
  for (int i = 0; i < values.size(); ++i)
    assign(row, i + 1, values.at(i), mode);
}

Worksheet::RowRef &Worksheet::rowFor(int row)
{
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const RowRef &r, int n) { return r.row < n; });
  if (it != m_rows.end() && it->row == row)
    return *it;
  if (!m_sheetData)
    m_sheetData = insertInWorksheetOrder("sheetData");
  const std::string name = m_names.qualified("row");
  pugi::xml_node node = it != m_rows.end() ? m_sheetData.insert_child_before(name.c_str(), it->node)
                                           : m_sheetData.append_child(name.c_str());
  node.append_attribute("r") = row;
  return *m_rows.insert(it, RowRef{row, node, {}});
}

pugi::xml_node Worksheet::cellFor(RowRef &row, int column)
{
  auto it = std::lower_bound(row.cells.begin(), row.cells.end(), column, [](const CellRef &c, int n) { return c.column < n; });
  if (it != row.cells.end() && it->column == column)
    return it->node;
  const std::string name = m_names.qualified("c");
  pugi::xml_node node;
  if (it != row.cells.end())
    node = row.node.insert_child_before(name.c_str(), it->node);
  else if (!row.cells.empty())
    node = row.node.insert_child_after(name.c_str(), row.cells.back().node);
  else
    node = row.node.prepend_child(name.c_str());
  node.append_attribute("r") = (columnLetters(column) + QString::number(row.row)).toUtf8().constData();
  row.cells.insert(it, CellRef{column, node});

  // "spans" is only an optimisation hint for readers; keep it true.
  if (pugi::xml_attribute spans = row.node.attribute("spans")) {
    const std::string_view text = spans.value();
    const size_t colon = text.find(':');
    int first = 0;
    int last = 0;
    if (colon != std::string_view::npos && parseInt(text.substr(0, colon), first) && parseInt(text.substr(colon + 1), last))
      spans.set_value((std::to_string(std::min(first, column)) + ":" + std::to_string(std::max(last, column))).c_str());
    else
      row.node.remove_attribute(spans);
  }
  return node;
}

void Worksheet::detachSharedFormula(pugi::xml_node anchor)
{
  // The anchor carries the text for the whole group; before it is overwritten
  // every other member gets its own copy of the formula.
  const std::string si = m_names.child(anchor, "f").attribute("si").value();
  auto group = m_sharedFormulas.find(si);
  if (group == m_sharedFormulas.end())
    return;
  const SharedFormula shared = group->second;
  m_sharedFormulas.erase(group);
  for (const RowRef &row : m_rows) {
    for (const CellRef &c : row.cells) {
      if (c.node == anchor)
        continue;
      pugi::xml_node f = m_names.child(c.node, "f");
      if (!f || std::strcmp(f.attribute("t").value(), "shared") != 0 || si != f.attribute("si").value())
        continue;
      const std::string text = translateFormula(shared.text, row.row - shared.row, c.column - shared.column);
      f.remove_attribute("t");
      f.remove_attribute("si");
      f.remove_attribute("ref");
      f.text().set(text.c_str());
    }
  }
}

void Worksheet::growDimension(int row, int column)
{
  pugi::xml_node dimension = m_names.child(m_document.document_element(), "dimension");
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
  const QString from = columnLetters(std::min(firstColumn, column)) + QString::number(std::min(firstRow, row));
  const QString to = columnLetters(std::max(lastColumn, column)) + QString::number(std::max(lastRow, row));
  ref.set_value((from + QLatin1Char(':') + to).toUtf8().constData());
}

pugi::xml_node Worksheet::insertInWorksheetOrder(const char *localName)
{
  pugi::xml_node root = m_document.document_element();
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
  pugi::xml_node root = m_document.document_element();
  pugi::xml_node views = m_names.child(root, "sheetViews");
  if (!views)
    views = insertInWorksheetOrder("sheetViews");
  pugi::xml_node view = m_names.child(views, "sheetView");
  if (!view) {
    view = views.prepend_child(m_names.qualified("sheetView").c_str());
    view.append_attribute("workbookViewId") = "0";
  }
  pugi::xml_node pane = m_names.child(view, "pane");
  auto has = [&](const char *attribute, const char *value) { return std::strcmp(pane.attribute(attribute).value(), value) == 0; };
  if (pane && has("xSplit", "1") && has("ySplit", "1") && has("topLeftCell", "B2") && has("state", "frozen") &&
      has("activePane", "bottomRight"))
    return;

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
  for (auto [name, cell] : {std::pair{"topRight", "B1"}, std::pair{"bottomLeft", "A2"}, std::pair{"bottomRight", "B2"}}) {
    pugi::xml_node selection = view.insert_child_after(m_names.qualified("selection").c_str(), previous);
    selection.append_attribute("pane") = name;
    selection.append_attribute("activeCell") = cell;
    selection.append_attribute("sqref") = cell;
    previous = selection;
  }
  m_modified = true;
}

void Worksheet::markSaved()
{
  m_modified = false;
  m_formulasChanged = false;
}

QByteArray Worksheet::toXml() const
{
  return serializeXml(m_document);
}

} // namespace xlsx
