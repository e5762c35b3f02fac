// The loose matching of a read name to the customers' names.
#include "codes/recognition/namematch.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace {

TEST(LooseNameMatch, FindsTheOnlyNameEqualBarSpacesEmojiAndSymbols)
{
  // WORKAROUND: clang-format 14 measures emoji (with or without a variation
  // selector) wider or narrower than they show, and would misalign the
  // comments of these tables.
  // clang-format off
  const QStringList names = {
      QStringLiteral("张伟"),            // 0
      QStringLiteral("小甜甜🌸"),         // 1
      QStringLiteral("Amy Chen"),        // 2
      QStringLiteral("王芳（老客户）"),   // 3
      QStringLiteral("李娜"),            // 4
      QStringLiteral("李娜!"),           // 5: with 4, two names for 李娜
      QStringLiteral("👍👍"),             // 6: nothing left to compare
      QStringLiteral("Kevin_88"),        // 7
      QStringLiteral("Ｔｏｎｙ"),          // 8: full-width
      QStringLiteral("陈 静 🇨🇳"),        // 9
      QStringLiteral("Jason"),           // 10
  };
  struct Case
  {
    QString read;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {QStringLiteral("张伟"), 0},
      {QStringLiteral(" 张 伟 "), 0},
      {QStringLiteral("小甜甜"), 1},                // the emoji was not read
      {QStringLiteral("小甜甜❤️"), 1},               // another emoji, with a variation selector
      {QStringLiteral("AmyChen"), 2},               // the space was dropped
      {QStringLiteral("Amy·Chen"), 2},
      {QStringLiteral("王芳(老客户)"), 3},            // half-width brackets read for full-width ones
      {QStringLiteral("李娜"), std::nullopt},        // two names fit: no guess
      {QStringLiteral("李 娜。"), std::nullopt},
      {QStringLiteral(""), std::nullopt},
      {QStringLiteral("🙂"), std::nullopt},          // nothing to compare, even with 6
      {QStringLiteral("Kevin88"), 7},
      {QStringLiteral("Tony"), 8},
      {QStringLiteral("陈静"), 9},
      {QStringLiteral("jason"), std::nullopt},       // case counts
      {QStringLiteral("张伟伟"), std::nullopt},
      {QStringLiteral("王小明"), std::nullopt},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(qPrintable(c.read));
    EXPECT_EQ(looseNameMatch(c.read, names), c.expected);
  }
  EXPECT_EQ(looseNameMatch(QStringLiteral("张伟"), {}), std::nullopt);
}

} // namespace
