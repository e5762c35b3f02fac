#include "codes/xlsx/merge.h"

#include <QHash>

namespace xlsx {

namespace {

QString textOf(const CellValue &value)
{
  return value.kind == CellValue::Kind::Text ? value.text : QString();
}

// Whether two values are the same note. An empty cell and empty text are:
// spreadsheet programs drop the empty text that the panel writes.
bool sameValue(const CellValue &a, const CellValue &b)
{
  using Kind = CellValue::Kind;
  auto blank = [](const CellValue &v) { return v.kind == Kind::Empty || (v.kind == Kind::Text && v.text.isEmpty()); };
  return a == b || (blank(a) && blank(b));
}

// Column-A names of rows 2 and below (numbers never match a name), and row-1
// labels, each with every place it stands.
QHash<QString, std::vector<int>> customerRows(const Worksheet &sheet)
{
  QHash<QString, std::vector<int>> rows;
  for (int r = 2; r <= sheet.maxRow(); ++r) {
    const CellValue key = sheet.cell(r, 1);
    if (key.kind == CellValue::Kind::Text)
      rows[key.text].push_back(r);
  }
  return rows;
}

QHash<QString, std::vector<int>> labelColumns(const Worksheet &sheet)
{
  QHash<QString, std::vector<int>> columns;
  if (!sheet.hasCells())
    return columns;
  const std::vector<CellValue> labels = sheet.rowValues(1);
  for (size_t c = 0; c < labels.size(); ++c)
    columns[textOf(labels[c])].push_back(static_cast<int>(c) + 1);
  return columns;
}

} // namespace

MergeResult mergeOwnEdits(const Worksheet &ours, Worksheet &fresh)
{
  MergeResult result;
  const std::vector<Worksheet::OwnEdit> edits = ours.ownEdits();
  if (edits.empty())
    return result;
  QHash<QString, std::vector<int>> freshRows = customerRows(fresh);
  const QHash<QString, std::vector<int>> freshColumns = labelColumns(fresh);
  const std::vector<int> &appended = ours.appendedRows();

  size_t i = 0;
  while (i < edits.size()) {
    const int row = edits[i].row;
    size_t end = i;
    while (end < edits.size() && edits[end].row == row)
      ++end;

    // Where this row's customer stands now. An appended row is known by the
    // name it has now; an older one by the name it had when last read, since
    // an edit of column A renames it.
    const bool isNew = std::find(appended.begin(), appended.end(), row) != appended.end();
    const CellValue key = isNew ? ours.cell(row, 1) : ours.storedCell(row, 1);
    const QString name = textOf(key);
    int target = row;
    bool rowPlaced = true;
    if (key.kind == CellValue::Kind::Text && row >= 2) {
      const std::vector<int> found = freshRows.value(name);
      if (found.size() == 1) {
        target = found.front();
      } else if (found.empty()) {
        // New here, or gone there (deleted or renamed): a row of its own at
        // the end never lands on someone else's notes.
        fresh.appendRow({name}, WriteMode::PlainText);
        target = fresh.maxRow();
        freshRows[name].push_back(target);
        rowPlaced = isNew;
      } else if (isNew) {
        target = found.front(); // the row that a lookup of the name finds
        rowPlaced = false;
      } else {
        rowPlaced = false; // stands twice: keep it where it was
      }
    } else if (row >= 2) {
      rowPlaced = false; // no name to find it by
    }
    result.rowMoves[row] = target;

    for (; i < end; ++i) {
      const Worksheet::OwnEdit &edit = edits[i];
      const QString label = textOf(ours.cell(1, edit.column));
      int column = edit.column;
      bool columnPlaced = true;
      if (edit.column > 1 && row >= 2) {
        const std::vector<int> found = freshColumns.value(label);
        if (found.size() == 1)
          column = found.front();
        else
          columnPlaced = false;
      }
      const MergeResult::Note note{columnLetters(column) + QString::number(target), name, label};
      if (!rowPlaced || !columnPlaced)
        result.unplaced.push_back(note);

      const CellValue base = isNew ? CellValue() : ours.storedCell(row, edit.column);
      const CellValue mine = ours.cell(row, edit.column);
      const CellValue theirs = fresh.cell(target, column);
      if (!sameValue(theirs, base) && !sameValue(theirs, mine)) {
        if (mine.text == base.text)
          continue; // only our rewrite of their value as text: theirs is newer
        result.conflicts.push_back(note);
      }
      fresh.assign(target, column, edit.text, edit.mode);
    }
  }
  return result;
}

} // namespace xlsx
