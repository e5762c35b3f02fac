// A rule written into the chat programs file as a person would edit it, over
// real files: what the reader then takes, and every other byte kept.
#include "codes/support/atomicfile.h"
#include "codes/watch/chatrulesfile.h"
#include "tests/harness/testutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

using namespace testutil;

namespace {

const QString kFile = QStringLiteral("datas/chat_programs.ini");

// The rule 设置 writes for a conversation window no rule knows.
ChatRule talkRule()
{
  return ruleForMarkedName(ChatRules::builtIn(),
                           WindowFacts(QStringLiteral("王芳 - Talk"), QStringLiteral("im-chat"), {}, QStringLiteral("talk.exe")), nullptr,
                           QRect(120, 40, 300, 28));
}

// What the reader takes from `file` for the rule named `name`, with its problems.
std::optional<ChatRule> readBack(const QByteArray &file, const QString &name, QStringList *problems)
{
  const ChatRules rules = ChatRules::withText(file, QStringLiteral("f"), problems);
  for (const ChatRule &rule : rules.rules)
    if (rule.program == name)
      return rule;
  return std::nullopt;
}

QStringList withoutLineNumbers(QStringList problems)
{
  for (QString &problem : problems)
    problem.remove(QRegularExpression(QStringLiteral("line \\d+: ")));
  return problems;
}

} // namespace

TEST(ChatRulesFileTest, ARuleIsWrittenWhereThePersonLeftTheFileAndReadsBack)
{
  const QByteArray fields = "title=王芳 - Talk\nclass=im-chat\nprocess=talk.exe\nregion=120,40,300,28\n";
  const QByteArray added = "; 由「设置」写入\n[talk]\n" + fields;
  const QByteArray other = "[Other]\ntitle=x\nclass=y\nname_from_title=*\n";
  struct Case
  {
    const char *name;
    std::optional<QByteArray> before; // none: no file, nor its folder
    QByteArray after;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, added},
      {"an empty file", QByteArray(), added},
      {"comments only", "; my rules\n# more\n", "; my rules\n# more\n\n" + added},
      {"a blank line at the end already", other + "\n", other + "\n" + added},
      {"another group, without a line end at the end", other.chopped(1), other + "\n" + added},
      {"the group, with comments inside, between others",
       "; top\n[talk]\n; the conversation windows\n  title = old title   ; was this\ntitle_match=contains\nclass=im-chat\n"
       "# the name sits in the header\nheader_band=0,60\noffsets=0,0,-8,0\nunknown=kept\n\n" +
           other,
       "; top\n[talk]\n; the conversation windows\n  title=王芳 - Talk   ; was this\nclass=im-chat\n"
       "# the name sits in the header\nregion=120,40,300,28\nunknown=kept\nprocess=talk.exe\n\n" +
           other},
      {"the group twice: the first is the one read", "[talk]\nname_from_title=*\n[talk]\ntitle=second\n",
       "[talk]\nregion=120,40,300,28\ntitle=王芳 - Talk\nclass=im-chat\nprocess=talk.exe\n[talk]\ntitle=second\n"},
      {"the group last, without a line end at the end", "[talk]\ntitle=a\nclass=im-chat\nregion=1,1,5,5",
       "[talk]\ntitle=王芳 - Talk\nclass=im-chat\nregion=120,40,300,28\nprocess=talk.exe\n"},
      {"a byte-order mark and CR LF, the group first",
       "\xEF\xBB\xBF[talk]\r\ntitle=t\r\nclass=im-chat\r\nname_from_title=*\r\n\r\n[Other]\r\ntitle=x\r\nclass=y\r\nname_from_title=*\r\n",
       "\xEF\xBB\xBF[talk]\r\ntitle=王芳 - Talk\r\nclass=im-chat\r\nregion=120,40,300,28\r\nprocess=talk.exe\r\n\r\n"
       "[Other]\r\ntitle=x\r\nclass=y\r\nname_from_title=*\r\n"},
      {"a byte-order mark and CR LF, another group", "\xEF\xBB\xBF[Other]\r\ntitle=x\r\nclass=y\r\nname_from_title=*\r\n",
       "\xEF\xBB\xBF[Other]\r\ntitle=x\r\nclass=y\r\nname_from_title=*\r\n\r\n"
       "; 由「设置」写入\r\n[talk]\r\ntitle=王芳 - Talk\r\nclass=im-chat\r\nprocess=talk.exe\r\nregion=120,40,300,28\r\n"},
  };
  const ChatRule rule = talkRule();
  ASSERT_EQ(rule.program, "talk");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    if (c.before)
      writeFile(kFile, *c.before);
    else
      QDir(QStringLiteral("datas")).removeRecursively();

    writeRule(kFile, rule);

    const QByteArray written = readFile(kFile);
    EXPECT_EQ(written, c.after) << written.toStdString();
    QStringList problems;
    const std::optional<ChatRule> read = readBack(written, rule.program, &problems);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fields(), rule.fields());
    EXPECT_EQ(read->nameRegion, QRect(120, 40, 300, 28));
    // No problem the file did not have already (a line it does not know, a
    // second group of the name: the person's to mend), wherever it moved.
    QStringList problemsBefore;
    readBack(c.before.value_or(QByteArray()), rule.program, &problemsBefore);
    for (const QString &problem : problems)
      EXPECT_TRUE(withoutLineNumbers(problemsBefore).contains(withoutLineNumbers({problem}).first())) << problem.toStdString();
    // The file's other rules read as before.
    if (c.before && c.before->contains("[Other]")) {
      EXPECT_TRUE(readBack(written, "Other", &problems).has_value());
    }
  }
}

TEST(ChatRulesFileTest, ABuiltInRuleIsReplacedInItsPlaceByTheRuleWrittenUnderItsName)
{
  const ChatRules builtIn = ChatRules::builtIn();
  const ChatRule &weChat4 = *std::find_if(builtIn.rules.begin(), builtIn.rules.end(),
                                          [](const ChatRule &r) { return r.program == "WeChat4"; });
  const WindowFacts window(QStringLiteral("微信"), QStringLiteral("Qt51514QWindowIcon"), {}, QStringLiteral("Weixin.exe"), {},
                           QSize(1000, 700));
  const ChatRule marked = ruleForMarkedName(builtIn, window, &weChat4, QRect(300, 20, 240, 32));
  EXPECT_EQ(marked.program, "WeChat4");
  EXPECT_EQ(marked.nameSource(), ChatRule::NameSource::Region);

  const QByteArray file = withRule("; mine\n", marked);
  QStringList problems;
  const ChatRules rules = ChatRules::withText(file, "f", &problems);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(rules.rules.size(), builtIn.rules.size()) << "replaced, not added";
  const ChatRule *taken = rules.ruleFor(window);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->program, "WeChat4");
  EXPECT_EQ(taken->nameRegion, QRect(300, 20, 240, 32));
  EXPECT_TRUE(taken->headerBand.isEmpty());
  EXPECT_EQ(taken->classPattern.pattern(), weChat4.classPattern.pattern()) << "the rest of the rule as it was";
  EXPECT_EQ(taken->process, "Weixin.exe");
  EXPECT_EQ(taken->titlePattern.pattern(), weChat4.titlePattern.pattern());
}

TEST(ChatRulesFileTest, AWindowNoRuleKnowsGetsARuleNamedAfterItsProgramThatNoOtherRuleHas)
{
  struct Case
  {
    WindowFacts window;
    const char *name;
  };
  const std::vector<Case> cases = {
      {{"客服", "im-chat", "", "Talk.EXE"}, "Talk"},
      {{"客服", "im-chat", "", "talk"}, "talk"},
      {{"客服", "im-chat", "", ""}, "im-chat"},
      // A built-in rule's name would replace that rule.
      {{"王芳", "WeChatNewWnd", "", "WeChat.exe"}, "WeChat-2"},
      {{"客服", "im;chat#1", "", ""}, "im_chat_1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ChatRule rule = ruleForMarkedName(ChatRules::builtIn(), c.window, nullptr, QRect(10, 20, 30, 40));
    EXPECT_EQ(rule.program, c.name);
    EXPECT_EQ(rule.match, ChatRule::TitleMatch::Equal);
    EXPECT_EQ(rule.title, c.window.title);
    EXPECT_EQ(rule.className, c.window.className);
    EXPECT_TRUE(rule.classPattern.pattern().isEmpty());
    EXPECT_EQ(rule.process, c.window.process);
    EXPECT_EQ(rule.nameRegion, QRect(10, 20, 30, 40));
  }
}

TEST(ChatRulesFileTest, AValueTheFileCannotHoldIsRefusedAndTheFileKept)
{
  struct Case
  {
    const char *name;
    WindowFacts window;
    const char *said;
  };
  const std::vector<Case> cases = {
      {"a ';' in the title", {"王芳; 客服", "im-chat", "", "talk"}, "title"},
      {"a '#' in the title", {"#3 王芳", "im-chat", "", "talk"}, "title"},
      {"a line break in the title", {"王芳\n客服", "im-chat", "", "talk"}, "line break"},
      {"a space at the title's end", {"王芳 ", "im-chat", "", "talk"}, "space"},
      {"a pattern for a class, without a program", {"王芳", "im-*", "", ""}, "[im-*] class"},
  };
  const QByteArray before = "; mine\n[Other]\ntitle=x\nclass=y\nname_from_title=*\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    writeFile(kFile, before);
    const ChatRule rule = ruleForMarkedName(ChatRules::builtIn(), c.window, nullptr, QRect(10, 20, 30, 40));
    try {
      writeRule(kFile, rule);
      ADD_FAILURE() << "written";
    } catch (const RuleNotWritable &e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.said)) << e.what();
    }
    EXPECT_EQ(readFile(kFile), before);
  }
}

TEST(ChatRulesFileTest, AFileThatCannotBeWrittenIsLeftAsItWas)
{
  WorkingFolder folder;
  const QByteArray before = "; mine\n[Other]\ntitle=x\nclass=y\nname_from_title=*\n";
  writeFile(kFile, before);
  {
    FileSizeLimit full(static_cast<unsigned long long>(before.size()) + 8);
    EXPECT_THROW(writeRule(kFile, talkRule()), FileWriteError);
  }
  EXPECT_EQ(readFile(kFile), before);
}
