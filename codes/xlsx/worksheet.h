#pragma once
#include "xlsx/textform.h"
#include "xlsx/xmlutil.h"

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace xlsx {

// The text of a string item (<si> or <is>), rich-text runs joined, phonetic
// runs left out, escapes decoded; UTF-8.
std::string stringItemText(pugi::xml_node item, const XmlNames &names);

// A cell's value as this system sees it: what kind of value, and its text form
// (the text the panel shows: formulas as "=…", numbers and dates as text).
struct CellValue
{
  enum class Kind { Empty, Text, Number, Boolean, Error, Formula, Date };
  Kind kind = Kind::Empty;
  QString text;

  bool operator==(const CellValue &o) const { return kind == o.kind && text == o.text; }
};

// How text assigned to a cell is stored.
enum class WriteMode {
  Rules,     // "=…" becomes a formula, an error code an error value, all else text
  PlainText, // always text, whatever it looks like
};

// What the sheet needs to know of the rest of the workbook to read its cells.
struct ReadContext
{
  std::vector<std::string> sharedStrings;         // decoded UTF-8
  std::vector<NumberFormatKind> cellFormatKinds;  // by cell style index (cellXfs)
  bool date1904 = false;
};

// Column letters of a 1-based column number: 1 → "A", 28 → "AB".
QString columnLetters(int column);
// Splits an address like "AB7" into row 7 and column 28; false when it is not
// one ($ signs are not accepted) or lies outside A1:XFD1048576.
bool parseAddress(const char *text, size_t length, int &row, int &column);

// The active sheet of a workbook: its XML kept whole in memory, with an index of
// its rows and cells. Edits change only the cells they touch; everything else
// in the part (column widths, merges, formatting rules, extensions) stays.
class Worksheet
{
public:
  static constexpr int kMaxRow = 1048576;
  static constexpr int kMaxColumn = 16384;
  static constexpr int kMaxTextLength = 32767;

  // Takes the parsed part; throws WorkbookError when it is not a worksheet.
  Worksheet(pugi::xml_document &&document, std::string partName, const ReadContext *context);

  // The extent: highest row and column of any cell, formatting-only ones
  // included; 1 and 1 for a sheet without cells.
  int maxRow() const;
  int maxColumn() const;
  bool hasCells() const { return m_maxRow > 0; }

  CellValue cell(int row, int column) const;
  // Columns 1 to maxColumn() of one row.
  std::vector<CellValue> rowValues(int row) const;

  // Stores text in a cell (see WriteMode); a value equal to what the cell holds
  // changes nothing. Throws WorkbookError for a bad address or text that XML
  // cannot carry; the sheet is then unchanged.
  void assign(const QString &address, const QString &value, WriteMode mode = WriteMode::Rules);
  void assign(int row, int column, const QString &value, WriteMode mode = WriteMode::Rules);
  // Writes values from column A on into a new row after the highest one that
  // holds a cell (row 1 on a sheet without cells).
  void appendRow(const QStringList &values, WriteMode mode = WriteMode::Rules);

  // Freezes the first row and column (panes at B2); a no-op when they already are.
  void freezeAtB2();

  bool isModified() const { return m_modified; }
  // Whether some edit added or removed a formula since the last save.
  bool formulasChanged() const { return m_formulasChanged; }
  void markSaved();
  QByteArray toXml() const;
  const std::string &partName() const { return m_partName; }

private:
  struct CellRef
  {
    int column;
    pugi::xml_node node;
  };
  struct RowRef
  {
    int row;
    pugi::xml_node node;
    std::vector<CellRef> cells; // sorted by column
  };
  struct SharedFormula
  {
    int row;
    int column;
    std::string text;
  };

  void buildIndex();
  const RowRef *findRow(int row) const;
  RowRef &rowFor(int row);
  pugi::xml_node cellFor(RowRef &row, int column);
  CellValue readCell(pugi::xml_node c, int row, int column) const;
  bool hasFormula(pugi::xml_node c) const;
  void detachSharedFormula(pugi::xml_node anchor);
  void growDimension(int row, int column);
  pugi::xml_node insertInWorksheetOrder(const char *localName);

  pugi::xml_document m_document;
  std::string m_partName;
  const ReadContext *m_context;
  XmlNames m_names;
  pugi::xml_node m_sheetData;
  std::vector<RowRef> m_rows; // sorted by row number
  std::map<std::string, SharedFormula> m_sharedFormulas; // by si
  int m_maxRow = 0;
  int m_maxColumn = 0;
  bool m_modified = false;
  bool m_formulasChanged = false;
};

} // namespace xlsx
