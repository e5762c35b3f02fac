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
             .arg(r.hh) +
         (r.headerBand.isEmpty() ? QString() : QStringLiteral(" header %1,%2").arg(r.headerBand.top).arg(r.headerBand.height));
}

} // namespace

TEST(ChatRulesTest, TheBuiltInRulesInTheirOrder)
{
  QStringList names;
  for (const ChatRule &r : ChatRules::builtIn().rules)
    names << r.program;
  // A rule that takes any other title of a program comes after the one for
  // its main window.
  EXPECT_EQ(names, (QStringList{"WeChat", "WeChatChat", "WeChat4", "WeChat4Chat", "WeChatLinux", "WeChatLinuxChat", "WeWork", "WeWorkChat",
                                "QQNT", "QQ", "DingTalk", "DingTalkGov", "DingTalkQt", "Qianniu", "AliWangWang"}));
}

// Each program's windows, as they are known, and what they are taken for:
// the rule, and where the name comes from; or no chat at all.
TEST(ChatRulesTest, EachProgramsWindowsAreTakenForWhatTheyAre)
{
  const ChatRules rules = ChatRules::builtIn();
  const QSize main(1000, 700), small(280, 380);
  const desktop::WindowTraits plain, hidden{false, false, false}, tool{true, true, false}, popup{true, false, true};
  struct Case
  {
    WindowFacts window;
    const char *rule;   // "" for no chat
    const char *source; // "region", "header" or the name from the title
  };
  const std::vector<Case> cases = {
      {{"微信", "WeChatMainWndForPC", "", "WeChat.exe", plain, main}, "WeChat", "region"},
      {{"王芳", "ChatWnd", "", "WeChat.exe", plain, main}, "WeChatChat", "王芳"},
      {{"微信", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "WeChat4", "header"},
      {{"微信(3)", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "WeChat4", "header"},
      {{"Weixin", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "WeChat4", "header"},
      {{"WeChat", "Qt51602QWindowIcon", "", "Weixin.exe", plain, main}, "WeChat4", "header"}, // the next Qt
      {{"王五", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "WeChat4Chat", "王五"},
      {{"项目群", "Qt51514QWindowIcon", "", "WEIXIN.EXE", plain, main}, "WeChat4Chat", "项目群"},
      {{"Weixin", "Qt51514QWindowIcon", "", "Weixin.exe", hidden, main}, "", ""},
      {{"微信设置", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "", ""},
      {{"微信图片预览", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "", ""},
      {{"朋友圈", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "", ""},
      {{"张三的聊天记录", "Qt51514QWindowIcon", "", "Weixin.exe", plain, main}, "", ""},
      {{"微信", "Qt51514QWindowIcon", "", "Weixin.exe", plain, small}, "", ""}, // the login window
      {{"微信", "Qt51514QWindowIcon", "", "Weixin.exe", tool, main}, "", ""},   // the tray's message list
      {{"王五", "Qt51514QWindowIcon", "", "Weixin.exe", popup, main}, "", ""},
      {{"微信", "Qt51514QWindowIcon", "", "Other.exe", plain, main}, "", ""},
      {{"微信", "wechat", "", "wechat", plain, main}, "WeChatLinux", "header"},
      {{"微信", "WeChat", "", "wechat", plain, main}, "WeChatLinux", "header"},
      {{"李雷", "wechat", "", "wechat", plain, main}, "WeChatLinuxChat", "李雷"},
      {{"企业微信", "WeWorkWindow", "", "WXWork.exe", plain, main}, "WeWork", "header"},
      {{"WeCom", "WeWorkWindow", "", "WXWork.exe", plain, main}, "WeWork", "header"},
      {{"韩梅梅", "ChatWindow", "", "WXWork.exe", plain, main}, "WeWorkChat", "韩梅梅"},
      {{"QQ", "Chrome_WidgetWin_1", "", "QQ.exe", plain, main}, "QQNT", "header"},
      {{"QQ", "Chrome_WidgetWin_1", "", "chrome.exe", plain, main}, "", ""},
      {{"QQ", "Chrome_WidgetWin_1", "", "Code.exe", plain, main}, "", ""},
      {{"李四等3人", "TXGuiFoundation", "", "QQ.exe", plain, main}, "QQ", "李四"},
      {{"QQ", "TXGuiFoundation", "", "QQ.exe", plain, main}, "", ""},
      {{"钉钉", "StandardFrame_DingTalk", "", "DingTalk.exe", plain, main}, "DingTalk", "header"},
      {{"钉钉", "StandardFrame_DingTalkGov", "", "DingTalk.exe", plain, main}, "DingTalkGov", "header"},
      {{"DingTalk", "Qt5152QWindowIcon", "", "DingTalk.exe", plain, main}, "DingTalkQt", "header"},
      {{"tb_shop-接待中心", "Qt5152QWindowIcon", "", "AliWorkbench.exe", plain, main}, "Qianniu", "header"},
      {{"千牛工作台", "Qt5152QWindowIcon", "", "AliWorkbench.exe", plain, main}, "", ""},
      {{"阿里旺旺 - 卖家", "StandardFrame", "", "AliIM.exe", plain, main}, "AliWangWang", "region"},
      {{"记事本", "Notepad", "", "notepad.exe", plain, main}, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.window.title.toStdString() + " " + c.window.className.toStdString() + " " + c.window.process.toStdString());
    const ChatRule *rule = rules.ruleFor(c.window);
    EXPECT_EQ(rule ? rule->program : QString(), QString::fromUtf8(c.rule));
    if (!rule)
      continue;
    const QString source = rule->nameSource() == ChatRule::NameSource::Region   ? QStringLiteral("region")
                           : rule->nameSource() == ChatRule::NameSource::Header ? QStringLiteral("header")
                                                                                : rule->nameFromTitle(c.window.title);
    EXPECT_EQ(source, QString::fromUtf8(c.source));
  }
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
      {"[LinuxClient]\ntitle=微信\ntitle_match=equal        ; equal | contains | not_equal\nclass=wechat\n"
       "region=329,23,350,30     ; x,y,w,h\noffsets=0,0,0,0\n",
       "LinuxClient equal \"微信\" wechat 329,23,350,30 until=\"\" 0,0,0,0", ""},
      {"# a comment\n[Group]\ntitle=QQ\ntitle_match=not_equal\nclass=qq\nname_from_title=等\noffsets=1,-2,3,-4\n",
       "Group not_equal \"QQ\" qq 0,0,0,0 until=\"等\" 1,-2,3,-4", ""},
      {"\xEF\xBB\xBF[Bom]\ntitle=钉钉\nclass=dd\nregion=1,2,3,4\n", "Bom equal \"钉钉\" dd 1,2,3,4 until=\"\" 0,0,0,0", ""},
      {"[A]\ntitle=x\nregion=1,2,3,4\n", "WeChat", "line 1: [A] class: missing"},
      {"[A]\nclass=c\nregion=1,2,3,4\n", "WeChat", "line 1: [A] title: missing"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,0,4\n", "WeChat", "line 4: [A] region: \"1,2,0,4\" is not x,y,width,height"},
      {"[A]\ntitle=x\nclass=c\nregion=1,2,3\n", "WeChat", "line 4: [A] region:"},
      {"[A]\ntitle=x\nclass=c\nregion=a,b,c,d\n", "WeChat", "line 4: [A] region:"},
      {"[A]\ntitle=x\nclass=c\n", "WeChat", "line 1: [A] region: a rule takes the name from one of a region, a header band or the title"},
      {"[A]\ntitle=x\nclass=c\nheader_band=0,64\nregion=1,2,3,4\n", "WeChat", "line 4: [A] header_band: a rule takes"},
      {"[A]\ntitle=x\nclass=c\nheader_band=0,64\n", "A equal \"x\" c 0,0,0,0 until=\"\" 0,0,0,0 header 0,64", ""},
      {"[A]\ntitle=x\nclass=c\nheader_band=64\n", "WeChat", "line 4: [A] header_band: \"64\" is not top,height"},
      {"[A]\ntitle=x\nclass=c\nheader_band=0,0\n", "WeChat", "line 4: [A] header_band:"},
      {"[A]\ntitle=x\nclass=Qt5*QWindowIcon\nheader_band=0,60\n", "WeChat", "line 3: [A] class: \"Qt5*QWindowIcon\" is a pattern"},
      {"[A]\ntitle=x\nclass=Qt5*QWindowIcon\nprocess=a.exe\nheader_band=0,60\n", "A equal \"x\" Qt5*QWindowIcon", ""},
      {"[A]\ntitle=x\nclass=c\nskip_title_pattern=(\nname_from_title=*\n", "WeChat", "line 4: [A] skip_title_pattern: \"(\" is not"},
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
    EXPECT_EQ(rules.rules.size() - (describe(rules.rules.first()).startsWith("WeChat ") ? 0 : 1), ChatRules::builtIn().rules.size())
        << "the built-in rules stay";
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

  // What a window shows of its program's own: the rule's texts, and the
  // title where it never names the partner.
  const ChatRules own = ChatRules::withText("[Shop]\ntitle=-店铺$\ntitle_match=regex\nclass=shop\nheader_band=0,60\n"
                                            "own_texts=接待中心 | 工作台\n",
                                            "f", &problems);
  ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(own.rules.first().ownTextsIn("小店-店铺"), (QStringList{"接待中心", "工作台", "小店-店铺"}));
  EXPECT_EQ(own.rules.first().fields().last(), (QPair<QString, QString>{"own_texts", "接待中心 | 工作台"}));
  const ChatRule *talk = rules.ruleFor(WindowFacts{"王芳", "talk"});
  ASSERT_NE(talk, nullptr);
  EXPECT_EQ(talk->ownTextsIn("王芳"), QStringList()) << "a title that names the partner is not the program's own";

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
  EXPECT_EQ(names, (QStringList{"DingTalkNew", "WeChat", "WeChatChat", "WeChat4", "WeChat4Chat", "WeChatLinux", "WeChatLinuxChat", "WeWork",
                                "WeWorkChat", "QQNT", "QQ", "DingTalk", "DingTalkGov", "DingTalkQt", "Qianniu", "AliWangWang"}));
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
  EXPECT_EQ(capture.lines.filter("datas/chat_programs.ini line 5: [Broken] class: missing").size(), 1)
      << capture.lines.join('\n').toStdString();

  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->addWindow(0x20, {"微信", "wechat", {10, 0, 710, 500}});
  desk->setForeground(0x10);
  panel->watchOnce();
  EXPECT_EQ(panel->chatWindow(), 0u) << "the replaced rule's class no longer docks";
  desk->setForeground(0x20);
  panel->watchOnce();
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->chatWindow(), 0x20u);
  EXPECT_EQ(window->pos(), QPoint(710, 0));
  EXPECT_TRUE(desk->actions().contains("capture 0x20 329,23 350x30")) << desk->actions().join('\n').toStdString();
  panel.reset();
  delete window.data();
}

// What 设置 writes of a rule reads back as that rule: every built-in one,
// written under its own name.
TEST(ChatRulesTest, ARuleWrittenAsFieldsReadsBackTheSame)
{
  for (const ChatRule &rule : ChatRules::builtIn().rules) {
    SCOPED_TRACE(rule.program.toStdString());
    QByteArray text = "[Copy]\n";
    for (const auto &field : rule.fields())
      text += (field.first + QLatin1Char('=') + field.second + QLatin1Char('\n')).toUtf8();
    QStringList problems;
    const ChatRules read = ChatRules::withText(text, "f", &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    const ChatRule &copy = read.rules.first();
    EXPECT_EQ(describe(copy).section(' ', 1), describe(rule).section(' ', 1));
    EXPECT_EQ(copy.process, rule.process);
    EXPECT_EQ(copy.skipTitles, rule.skipTitles);
    EXPECT_EQ(copy.skipTitlePattern.pattern(), rule.skipTitlePattern.pattern());
    EXPECT_EQ(copy.classPattern.pattern(), rule.classPattern.pattern());
  }
}
