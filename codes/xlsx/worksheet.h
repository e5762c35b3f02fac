#pragma once
#include "codes/xlsx/textform.h"
#include "codes/xlsx/xmlutil.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xlsx {

class MarkupScanner;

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
  std::vector<std::string> sharedStrings;        // decoded UTF-8
  std::vector<NumberFormatKind> cellFormatKinds; // by cell style index (cellXfs)
  bool date1904 = false;
};

// Column letters of a 1-based column number: 1 → "A", 28 → "AB".
QString columnLetters(int column);
// Splits an address like "AB7" into row 7 and column 28; false when it is not
// one ($ signs are not accepted) or lies outside A1:XFD1048576.
bool parseAddress(const char *text, size_t length, int &row, int &column);

// The active sheet of a workbook. Its cells stay in memory as the XML text
// they were read from, with an index of where each row and cell lies; a cell is
// parsed only when it is read. Edits replace the text of the cells they touch,
// so a save copies everything else in the part as it was, byte for byte. The
// rest of the part (everything but the rows) is held as a small XML tree for
// the sheet view and the dimension.
class Worksheet
{
public:
  static constexpr int kMaxRow = 1048576;
  static constexpr int kMaxColumn = 16384;
  static constexpr int kMaxTextLength = 32767;

  // Takes the part's bytes; throws WorkbookError when they are not a worksheet.
  Worksheet(QByteArray xml, std::string partName, const ReadContext *context);
  ~Worksheet();

  // The extent: highest row and column of any cell, formatting-only ones
  // included; 1 and 1 for a sheet without cells.
  int maxRow() const;
  int maxColumn() const;
  bool hasCells() const { return m_maxRow > 0; }

  // Throw WorkbookError when the cell's markup is damaged.
  CellValue cell(int row, int column) const;
  // Columns 1 to maxColumn() of one row.
  std::vector<CellValue> rowValues(int row) const;
  // Where the sheet holds cells, as (row, column), row by row in column order.
  std::vector<std::pair<int, int>> cellPositions() const;

  // Stores text in a cell (see WriteMode); a value equal to what the cell holds
  // changes nothing. Characters XML cannot carry are stored as "_xHHHH_"
  // escapes, which spreadsheet programs and cell() decode. Text over
  // kMaxTextLength UTF-16 units is cut there. Throws WorkbookError for a bad
  // address, a lone surrogate, or a formula holding a control character; the
  // sheet is then unchanged.
  void assign(const QString &address, const QString &value, WriteMode mode = WriteMode::Rules);
  void assign(int row, int column, const QString &value, WriteMode mode = WriteMode::Rules);
  // Writes values from column A on into a new row after the highest one that
  // holds a cell (row 1 on a sheet without cells).
  void appendRow(const QStringList &values, WriteMode mode = WriteMode::Rules);

  // Freezes the first row and column (panes at B2); a no-op when they already are.
  void freezeAtB2();

  // One assignment made since the last save that changed its cell: what was
  // written, so that it can be written again into another copy of the sheet.
  struct OwnEdit
  {
    int row;
    int column;
    QString text;
    WriteMode mode;
  };
  // The assignments since the last save, by row and then column; the latest per cell.
  std::vector<OwnEdit> ownEdits() const;
  bool hasOwnEdits() const { return !m_ownEdits.empty(); }
  // The rows that appendRow() added since the last save.
  const std::vector<int> &appendedRows() const { return m_appendedRows; }
  // A cell as it was read or last saved, before the edits since.
  CellValue storedCell(int row, int column) const;

  bool isModified() const { return m_framePending || !m_edited.empty(); }
  // Whether some edit added or removed a formula since the last save.
  bool formulasChanged() const { return m_formulasChanged; }
  // The part as it now stands.
  QByteArray toXml() const;
  // Offsets in the last toXml() where it may be cut into pieces for
  // compression: between groups of rows, the same groups every time.
  const std::vector<uint32_t> &pieceCuts() const { return m_built.cuts; }
  // The part as read or last saved, and where toXml() would cut it into
  // pieces while nothing has changed (none when it would not give it back
  // as it is).
  const QByteArray &storedXml() const { return m_xml; }
  std::vector<uint32_t> storedPieceCuts() const;
  // Tells the sheet that `xml`, which toXml() gave, has been stored.
  void markSaved(const QByteArray &xml);
  const std::string &partName() const { return m_partName; }

private:
  struct Span
  {
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  struct CellRef
  {
    int column;
    Span span;   // empty for a cell added since the last save
    bool hasRef; // its markup names its address
  };
  struct RowRef
  {
    int row;
    Span span;      // the whole element; empty for a row added since the last save
    uint32_t inner; // where its content begins (just past the start tag)
    bool selfClosing;
    bool hasRef;                // its start tag names its row number
    bool touched;               // a cell was added or edited
    bool cellsInOrder;          // its cells stand in the text in column order
    std::vector<CellRef> cells; // sorted by column
  };
  struct SharedFormula
  {
    int row;
    int column;
    std::string text;
  };
  struct Built
  {
    QByteArray xml;
    std::vector<RowRef> rows;
    size_t beforeLength = 0;
    size_t afterLength = 0;
    std::vector<uint32_t> cuts; // where pieces of rows begin
  };

  void index();
  void scanRows(MarkupScanner &scanner, std::string_view sheetDataName);
  void loadFrame(bool hasSheetData);
  std::string cellMarkup(int row, const CellRef &cell) const;
  CellValue readCell(std::string_view markup, int row, int column) const;
  const RowRef *findRow(int row) const;
  RowRef &rowFor(int row);
  CellRef &cellFor(RowRef &row, int column);
  void detachSharedFormula(int anchorRow, int anchorColumn, const std::string &si);
  void growDimension(int row, int column);
  pugi::xml_node insertInWorksheetOrder(const char *localName);
  std::string rowStartTag(const RowRef &row) const;
  void build(Built &built) const;

  QByteArray m_xml; // the part as read or last saved
  std::string m_partName;
  const ReadContext *m_context;
  XmlNames m_names;
  std::string m_prefix;
  // Where the rows go: the part's bytes before and after them.
  Span m_before;
  Span m_after;
  uint32_t m_rowsEnd = 0; // the original rows lie between m_before.end and here
  bool m_sheetDataMissing = false;
  std::string m_sheetDataOpen; // used when the part had no open <sheetData>
  std::string m_sheetDataClose;
  pugi::xml_document m_frame;                                              // the part without its rows
  bool m_framePending = false;                                             // the frame differs from m_xml
  std::vector<RowRef> m_rows;                                              // sorted by row number
  bool m_rowsInOrder = true;                                               // they stand in the text in that order
  std::map<std::pair<int, int>, std::string> m_edited;                     // (row, column) -> new cell markup
  std::map<std::pair<int, int>, std::pair<QString, WriteMode>> m_ownEdits; // (row, column) -> what was assigned
  std::vector<int> m_appendedRows;
  std::map<std::string, SharedFormula> m_sharedFormulas;                   // anchors, by si
  std::map<std::string, std::vector<std::pair<int, int>>> m_sharedMembers; // every cell of a group, by si
  mutable Built m_built;                                                   // the last toXml(), adopted by markSaved()
  int m_maxRow = 0;
  int m_maxColumn = 0;
  bool m_formulasChanged = false;
};

} // namespace xlsx
