// Where the quick-phrase column goes: beside the panel where the screen has
// room to the panel's right, else in the customer table's place; never to
// the left, over the chat window, and never past the screen's edge.
#include "codes/panel/phraseplacement.h"

#include <gtest/gtest.h>

TEST(PhrasePlacement, BesideWhereTheScreenHasRoomElseInTheTablesPlace)
{
  struct Case
  {
    const char *name;
    QRect available;
    QRect panel; // its frame, docked at the chat's right edge
    int wanted;
    PhrasePlacement expected;
  };
  const QRect wide(0, 0, 1920, 1040);
  const QRect laptop150(0, 0, 911, 512); // 1366×768 at 150%
  const QRect laptop200(0, 0, 683, 384); // 1366×768 at 200%
  const std::vector<Case> cases = {
      {"plenty of room", wide, {700, 0, 234, 500}, 297, {PhrasePlace::Beside, 297}},
      {"room to the last pixel", wide, {1387, 0, 234, 500}, 297, {PhrasePlace::Beside, 297}},
      {"one pixel short: a narrower column", wide, {1388, 0, 234, 500}, 297, {PhrasePlace::Beside, 296}},
      {"room for a column as wide as the panel", wide, {1450, 0, 234, 500}, 297, {PhrasePlace::Beside, 234}},
      {"less room than the panel's width", wide, {1451, 0, 234, 500}, 297, {PhrasePlace::InPlace, 0}},
      {"a chat reaching the screen's edge", wide, {1920, 0, 234, 500}, 297, {PhrasePlace::InPlace, 0}},
      {"a panel past the screen's edge", wide, {2100, 0, 234, 500}, 297, {PhrasePlace::InPlace, 0}},
      {"a narrow chat at 150%", laptop150, {200, 0, 234, 480}, 297, {PhrasePlace::Beside, 297}},
      {"a chat of half the screen at 150%", laptop150, {455, 0, 234, 480}, 297, {PhrasePlace::InPlace, 0}},
      {"a narrow chat at 200%", laptop200, {150, 0, 234, 354}, 297, {PhrasePlace::Beside, 297}},
      {"a wider chat at 200%", laptop200, {250, 0, 234, 354}, 297, {PhrasePlace::InPlace, 0}},
      {"a second screen to the right", {1920, 0, 1280, 1024}, {2900, 0, 234, 500}, 297, {PhrasePlace::InPlace, 0}},
      {"on a second screen with room", {1920, 0, 1280, 1024}, {2300, 0, 234, 500}, 297, {PhrasePlace::Beside, 297}},
      {"a column narrower than the panel", wide, {1500, 0, 234, 500}, 150, {PhrasePlace::Beside, 150}},
      {"no room even for that", wide, {1600, 0, 234, 500}, 150, {PhrasePlace::InPlace, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PhrasePlacement placed = placePhraseColumn(c.available, c.panel, c.wanted, 2);
    EXPECT_EQ(placed.place, c.expected.place);
    EXPECT_EQ(placed.width, c.expected.width);
    if (placed.place == PhrasePlace::Beside) {
      // The widened panel: its new part right of the old one, on the screen.
      const QRect column(c.panel.x() + c.panel.width() + 2, c.panel.y(), placed.width, c.panel.height());
      EXPECT_LE(column.right(), c.available.right());
      EXPECT_GE(column.left(), c.panel.right());
    }
  }
}
