#pragma once
#include "codes/xlsx/worksheet.h"

#include <map>
#include <vector>

namespace xlsx {

// What re-applying one sheet's own edits onto a fresh copy of it found.
struct MergeResult
{
  struct Note
  {
    QString cell;     // the address written in the fresh sheet
    QString customer; // the column-A name of its row
    QString label;    // its row-1 label
  };
  // Cells that both sides changed, to different values; this side's value stands.
  std::vector<Note> conflicts;
  // Edits whose customer or label could not be found once and only once in
  // the fresh sheet (gone, renamed, or standing twice); written where they
  // were, or for a vanished customer into a row appended for it.
  std::vector<Note> unplaced;
  // Where each row that held an edit stands in the fresh sheet.
  std::map<int, int> rowMoves;
};

// Writes the edits that `ours` made since it was last read or saved (its
// assignments and appended rows) into `fresh`, a newer version of the same
// sheet that another program saved. Rows are found by their column-A name and
// columns by their row-1 label, so rows and columns inserted, deleted or
// sorted there do not move an edit onto another customer. A customer that
// `ours` appended and `fresh` also holds gets no second row. When both sides
// changed a cell, ours wins; a cell that ours only rewrote in another type
// with the same text (a number stored as text) leaves theirs. Throws
// WorkbookError when a cell of either sheet is damaged.
MergeResult mergeOwnEdits(const Worksheet &ours, Worksheet &fresh);

} // namespace xlsx
