// What a read name may do: show a customer it finds at once, and add a
// customer only on the stronger case.
#include "codes/recognition/namecheck.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Verdict = NameCheck::Verdict;
using namespace std::chrono_literals;

constexpr quintptr kChat = 0x10, kOtherChat = 0x20;

NameRead captured(const char *name, bool atMargin = true, int passes = 2)
{
  NameRead read;
  read.name = QString::fromUtf8(name);
  read.facts.window = kChat;
  read.facts.atMargin = atMargin;
  read.facts.ownTexts = QStringList{QStringLiteral("小店-接待中心"), QStringLiteral("千牛")};
  read.passes = passes;
  return read;
}

} // namespace

TEST(NameCheck, ANewCustomerNeedsTheStrongerCase)
{
  struct Case
  {
    const char *what;
    NameRead read;
    std::optional<QString> customer; // the customer the name finds
    Verdict verdict;
  };
  NameRead remembered = captured("王五", true, 1);
  remembered.remembered = true;
  NameRead title = captured("四", false, 1);
  title.source = NameRead::Source::Title;
  NameRead taught = captured("四", false, 1);
  taught.source = NameRead::Source::Taught;
  NameRead elsewhere = captured("四");
  elsewhere.facts.window = kOtherChat;
  const Case cases[] = {
      {"a known customer, read once", captured("李四", false, 1), QString("李四"), Verdict::Show},
      {"a new name where a name begins, read alike twice", captured("王五"), std::nullopt, Verdict::Show},
      {"a new name read once: the next pass tells", captured("王五", true, 1), std::nullopt, Verdict::Wait},
      {"a new name after an icon or a gap", captured("王五", false), std::nullopt, Verdict::Ask},
      {"what is left of the name just shown", captured("四"), std::nullopt, Verdict::Ask},
      {"the same, read once", captured("四", true, 1), std::nullopt, Verdict::Ask},
      {"what is left of it, in another window", elsewhere, std::nullopt, Verdict::Show},
      {"a known customer that is what is left of it, read once", captured("四", true, 1), QString("四"), Verdict::Wait},
      {"the same, read alike twice where a name begins", captured("四"), QString("四"), Verdict::Show},
      {"the same, not where a name begins", captured("四", false), QString("四"), Verdict::Ask},
      {"the name shown, cut short", captured("李…"), QString("李四"), Verdict::Show},
      {"the program's own label", captured("接待中心"), std::nullopt, Verdict::Ask},
      {"the seller's account in the title", captured("小店"), std::nullopt, Verdict::Ask},
      {"remembered pixels count as read alike", remembered, std::nullopt, Verdict::Show},
      {"a title names the partner", title, std::nullopt, Verdict::Show},
      {"the user's word", taught, std::nullopt, Verdict::Show},
      {"nothing left of the name (decorations only)", captured(""), std::nullopt, Verdict::Wait},
  };
  const NameCheck::Clock::time_point now = NameCheck::Clock::now();
  NameCheck check;
  check.shown(kChat, QStringLiteral("李四"), now - 5s);
  for (const Case &c : cases)
    EXPECT_EQ(check.judge(c.read, c.customer, now), c.verdict) << c.what;
}

TEST(NameCheck, ANameShownLongAgoNoLongerCounts)
{
  const NameCheck::Clock::time_point now = NameCheck::Clock::now();
  NameCheck check;
  check.shown(kChat, QStringLiteral("李四"), now - NameCheck::kMoment - 1s);
  EXPECT_EQ(check.judge(captured("四"), std::nullopt, now), Verdict::Show);
  check.shown(kChat, QStringLiteral("欧阳娜娜"), now);
  EXPECT_EQ(check.judge(captured("娜娜"), std::nullopt, now), Verdict::Ask);
  EXPECT_EQ(check.judge(captured("欧阳娜娜"), QString("欧阳娜娜"), now), Verdict::Show);
}
