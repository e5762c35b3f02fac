// The chat programs the panel knows: the built-in rules, and a file that adds
// rules and replaces built-in ones, with its mistakes told line by line.
#include "platform/fake/fakedesktop.h"
#include "codes/watch/chatrules.h"
#include "codes/code_ui_main.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

QString describe(const ChatRule &r)
{
  const char *match = r.match == ChatRule::TitleMatch::Equal      ? "equal"
                      : r.match == ChatRule::TitleMatch::Contains ? "contains"
                      : r.match == ChatRule::TitleMatch::Regex    ? "regex"
                                                                  : "not_equal";
  return QStringLiteral("%1 %2 \"%3\" %4 %5,%6,%7,%8 until=\"%9\" %10,%11,%12,%13")
      .arg(r.program, match, r.title, r.className)
      .arg(r.nameRegion.x())
      .arg(r.nameRegion.y())
      .arg(r.nameRegion.width())
      .arg(r.nameRegion.height())
      .arg(r.titleNameUntil)
      .arg(r.xx)
      .arg(r.yy)
      .arg(r.ww)
      .arg(r.hh);
}

QStringList describeAll(const ChatRules &rules)
{
  QStringList lines;
  for (const ChatRule &r : rules.rules)
    lines << describe(r);
  return lines;
}

} // namespace

TEST(ChatRulesTest, TheBuiltInRulesInTheirOrder)
{
  EXPECT_EQ(describeAll(ChatRules::builtIn()),
            (QStringList{"WeChat equal \"微信\" WeChatMainWndForPC 329,23,350,30 until=\"\" 0,0,0,0",
                         "WeChatChat not_equal \"\" ChatWnd 0,0,0,0 until=\"\" 0,0,0,0",
                         "WeWork equal \"企业微信\" WeWorkWindow 317,25,350,30 until=\"\" 0,0,0,0",
                         "AliWangWang contains \"阿里旺旺\" StandardFrame 161,18,360,45 until=\"\" 0,0,0,0",
                         "QQ not_equal \"QQ\" TXGuiFoundation 0,0,0,0 until=\"等\" 0,6,-8,-14",
                         "DingTalk equal \"钉钉\" StandardFrame_DingTalk 374,37,272,25 until=\"\" 0,0,0,0"}));
}

TEST(ChatRulesTest, RulesFromAFileAndTheirMistakes)
{
  struct Case
  {
    const char *text;
    const char *firstRule; // the first rule of the table, described
    const char *problem;   // what the first problem line says, or ""
  };
  const std::vector<Case> cases = {
      {"[WeChatLinux]\ntitle=微信\ntitle_match=equal        ; equal | contains | not_equal\nclass=wechat\n"
       "region=329,23,350,30     ; x,y,w,h\noffsets=0,0,0,0\n",
       "WeChatLinux equal \"微信\" wechat 329,23,350,30 until=\"\" 0,0,0,0", ""},
      {"# a comment\n[Group]\ntitle=QQ\ntitle_match=not_equal\nclass=qq\nname_from_title=等\noffsets=1,-2,3,-4\n",
       "Group not_equal \"QQ\" qq 0,0,0,0 until=\"等\" 1,-2,3,-4", ""},
      {"\xEF\xBB\xBF[Bom]\ntitle=钉钉\nclass=dd\nregion=1,2,3,4\n", "Bom equal \"钉钉\" dd 1,2,3,4 until=\"\" 0,0,0,0", ""},
      {"[A]\ntitle=x\nregion=1,2,3,4\n", "WeChat", "line 1: [A] class: missing"},
      {"[A]\nclass=c\nregion=1,2,3,4\n", "WeChat", "line 1: [A] title: missing"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,0,4\n", "WeChat", "line 4: [A] region: \"1,2,0,4\" is not x,y,width,height"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3\n", "WeChat", "line 4: [A] region:"},
      {"[A]\ntitle=x\nclass=c\nregion=a,b,c,d\n", "WeChat", "line 4: [A] region:"},
      {"[A]\ntitle=x\nclass=c\n", "WeChat", "line 1: [A] region: a rule takes the name either from a region or from the title"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3,4\nname_from_title=等\n", "WeChat", "line 5: [A] name_from_title: a rule takes"},
      {"[A]\ntitle=x\ntitle_match=like\nclass=c\nregion=1,2,3,4\n", "WeChat", "line 3: [A] title_match: \"like\" is none of"},
      {"[A]\ntitle=\ntitle_match=contains\nclass=c\nregion=1,2,3,4\n", "WeChat", "line 2: [A] title: empty"},
      {"[A]\ntitle=(\ntitle_match=regex\nclass=c\nregion=1,2,3,4\n", "WeChat", "line 2: [A] title: \"(\" is not a pattern"},
      {"[A]\ntitle=x\nclass=c\nname_from_title=\n", "WeChat", "line 4: [A] name_from_title: empty"},
      {"[A]\ntitle=x\nclass=c\nname_from_title=*\n", "A equal \"x\" c 0,0,0,0 until=\"\" 0,0,0,0", ""},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3,4\noffsets=1,2\n", "WeChat", "line 5: [A] offsets:"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3,4\ncolour=red\n", "A equal \"x\" c 1,2,3,4 until=\"\" 0,0,0,0",
       "line 5: [A] colour: not a field of a rule"},
      {"title=x\n[A]\ntitle=x\nclass=c\nregion=1,2,3,4\n", "A equal \"x\" c 1,2,3,4 until=\"\" 0,0,0,0",
       "line 1: \"title=x\" is neither a group nor a field=value line"},
      {"[A\ntitle=x\n", "WeChat", "line 1: \"[A\" is not a group name"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3,4\n[A]\ntitle=y\nclass=d\nregion=1,2,3,4\n", "A equal \"x\" c 1,2,3,4 until=\"\" 0,0,0,0",
       "line 5: [A] stands twice"},
      {"\x80\x81 garbage \xff\n\n", "WeChat", "line 1:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QStringList problems;
    const ChatRules rules = ChatRules::withText(QByteArray(c.text), "chat_programs.ini", &problems);
    ASSERT_FALSE(rules.rules.isEmpty());
    EXPECT_TRUE(describe(rules.rules.first()).startsWith(QString::fromUtf8(c.firstRule))) << describe(rules.rules.first()).toStdString();
    if (*c.problem) {
      ASSERT_FALSE(problems.isEmpty());
      EXPECT_TRUE(problems.first().startsWith("chat_programs.ini " + QString::fromUtf8(c.problem))) << problems.first().toStdString();
    } else {
      EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
    EXPECT_EQ(rules.rules.size() - (describe(rules.rules.first()).startsWith("WeChat ") ? 0 : 1), 6) << "the built-in rules stay";
  }
}

// A program whose conversation windows are titled with the partner's name,
// beside its other windows, and one told by its windows' role and program.
TEST(ChatRulesTest, RulesTellChatWindowsByTitleClassRoleAndProgram)
{
  QStringList problems;
  const ChatRules rules = ChatRules::withText("[Lark]\ntitle=^(Lark|飞书)$\ntitle_match=regex\nclass=lark\nrole=conversation\n"
                                              "process=Lark.exe\nregion=10,10,200,20\n"
                                              "[Talk]\ntitle=Talk\ntitle_match=not_equal\nclass=talk\n"
                                              "skip_titles=帐号设置 | 文件传输\nname_from_title=*\n",
                                              "f", &problems);
  ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  struct Case
  {
    WindowFacts window;
    const char *rule; // "" for none
  };
  const std::vector<Case> cases = {
      {{"飞书", "lark", "conversation", "Lark.exe"}, "Lark"},
      {{"Lark", "lark", "conversation", "lark.EXE"}, "Lark"}, // a program's name in any case
      {{"Lark 设置", "lark", "conversation", "Lark.exe"}, ""},
      {{"飞书", "lark", "settings", "Lark.exe"}, ""},
      {{"飞书", "lark", "conversation", "other.exe"}, ""},
      {{"飞书", "lark", "conversation", ""}, ""}, // a program that cannot be told
      {{"王芳🌸", "talk", "", ""}, "Talk"},
      {{"帐号设置", "talk", "", ""}, ""},
      {{"文件传输", "talk", "", ""}, ""},
      {{"Talk", "talk", "", ""}, ""},
      {{"", "talk", "", ""}, ""}, // no title: nobody's notes to show
      {{"  ", "talk", "", ""}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.window.title.toStdString() + " " + c.window.role.toStdString() + " " + c.window.process.toStdString());
    const ChatRule *rule = rules.ruleFor(c.window);
    EXPECT_EQ(rule ? rule->program : QString(), QString::fromUtf8(c.rule));
    if (rule && rule->program == "Talk") {
      EXPECT_EQ(rule->nameFromTitle(c.window.title), c.window.title) << "the whole title is the name";
    }
  }

  // WeChat's popped-out conversations: its own program's windows of that class.
  const ChatRules builtIn = ChatRules::builtIn();
  const ChatRule *popped = builtIn.ruleFor(WindowFacts{"王芳", "ChatWnd", "", "WeChat.exe"});
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(popped->program, "WeChatChat");
  EXPECT_EQ(popped->nameFromTitle("王芳"), "王芳");
  EXPECT_EQ(builtIn.ruleFor(WindowFacts{"王芳", "ChatWnd", "", "other.exe"}), nullptr);

  // The desktop is asked for a window's role and program, for the rules that need them.
  desktop::FakeDesktop desk;
  desk.addWindow(0x10, {"飞书", "lark", {0, 0, 800, 600}, "conversation", "Lark.exe"});
  const WindowFacts facts = rules.factsOf(desk, 0x10);
  EXPECT_EQ(facts.role, "conversation");
  EXPECT_EQ(facts.process, "Lark.exe");
  ASSERT_NE(rules.ruleFor(facts), nullptr);
  EXPECT_EQ(rules.ruleFor(facts)->program, "Lark");
}

TEST(ChatRulesTest, AGroupNamedLikeABuiltInRuleReplacesItInItsPlaceAndOthersComeFirst)
{
  QStringList problems;
  const ChatRules rules = ChatRules::withText("[DingTalkNew]\ntitle=钉钉\nclass=dingtalk\nregion=1,1,200,20\n"
                                              "[WeWork]\ntitle=企业微信\nclass=wework\nregion=10,10,300,30\n",
                                              "f", &problems);
  EXPECT_TRUE(problems.isEmpty());
  QStringList names;
  for (const ChatRule &r : rules.rules)
    names << r.program;
  EXPECT_EQ(names, (QStringList{"DingTalkNew", "WeChat", "WeChatChat", "WeWork", "AliWangWang", "QQ", "DingTalk"}));
  EXPECT_EQ(rules.ruleFor("企业微信", "WeWorkWindow"), nullptr) << "the old class no longer docks";
  ASSERT_NE(rules.ruleFor("企业微信", "wework"), nullptr);
  EXPECT_EQ(rules.ruleFor("企业微信", "wework")->nameRegion, QRect(10, 10, 300, 30));
}

TEST(ChatRulesTest, TheWatchDocksByTheFilesRules)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  writeFile("datas/chat_programs.ini", "[WeChat]\ntitle=微信\nclass=wechat\nregion=329,23,350,30\n[Broken]\ntitle=x\n");
  auto desk = std::make_shared<desktop::FakeDesktop>();
  QPointer<QMainWindow> window = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(window);
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  auto panel = std::make_unique<Init_window_main>(window, &ui, options);
  EXPECT_EQ(capture.lines.filter("datas/chat_programs.ini line 5: [Broken] class: missing").size(), 1) << capture.lines.join('\n').toStdString();

  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->addWindow(0x20, {"微信", "wechat", {10, 0, 710, 500}});
  desk->setForeground(0x10);
  panel->watchOnce();
  EXPECT_EQ(panel->hwnd, 0u) << "the replaced rule's class no longer docks";
  desk->setForeground(0x20);
  panel->watchOnce();
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->hwnd, 0x20u);
  EXPECT_EQ(window->pos(), QPoint(710, 0));
  EXPECT_TRUE(desk->actions().contains("capture 0x20 329,23 350x30")) << desk->actions().join('\n').toStdString();
  panel.reset();
  delete window.data();
}
