// The loose matching of a read name to the customers' names.
#include "codes/recognition/namematch.h"

#include <QStringList>
#include <QVector>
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

// A read sure of every character but which stroke (一 or a dash) stands at
// some places finds the names with a stroke at each of them, whichever.
TEST(StrokeNameMatch, FindsTheNamesWithAStrokeAtEachPlace)
{
  const QStringList names = {QStringLiteral("王一博"),    QStringLiteral("李四－物流"), QStringLiteral("王博"),
                             QStringLiteral("刘强—装修"), QStringLiteral("刘强一装修"), QStringLiteral("雷鹏－青岛市南区专卖店")};
  struct Case
  {
    const char *read;
    QVector<int> expected;
  };
  const Case cases[] = {
      {"王一博", {0}}, // not 王博: the stroke is there
      {"王－博", {0}},    {"李四一物流", {1}},
      {"李四-物流", {1}}, {"刘强一装修", {3, 4}}, // two customers differ only in the stroke: the user says which
      {"王博", {2}},      {"雷鹏一青岛…", {5}},   // cut short: those that begin so
      {"张三", {}},       {"一", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(strokeNameCandidates(QString::fromUtf8(c.read), names), c.expected) << c.read;
  EXPECT_EQ(strokeNameKey(QStringLiteral("A–B-C─D")), strokeNameKey(QStringLiteral("A一B一C一D")));
}
