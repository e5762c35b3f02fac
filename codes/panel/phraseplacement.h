#pragma once
#include <QRect>

// Where the quick-phrase column goes when it opens. The panel docks at the
// chat window's right edge, so the column may only grow to the right of it:
// on the left it would cover the chat.
enum class PhrasePlace {
  Beside,  // to the right of the customer table, the panel widened by it
  InPlace, // in the customer table's place, the panel as wide as before
};

struct PhrasePlacement
{
  PhrasePlace place = PhrasePlace::InPlace;
  // The column's width beside the table; 0 in its place, where it takes the
  // panel's width.
  int width = 0;
  bool operator==(const PhrasePlacement &o) const { return place == o.place && width == o.width; }
};

// The placement of a column that would be `wanted` wide, beside a panel whose
// frame is `panel` and `gap` away from it, on a screen whose free area is
// `available` (all in Qt's pixels). Beside when the room right of the panel
// holds the column, or at least a column as wide as the panel, which is what
// it would have in the table's place: the customer stays in view. Else in
// the table's place, so that it never reaches past the screen's edge.
PhrasePlacement placePhraseColumn(const QRect &available, const QRect &panel, int wanted, int gap);
