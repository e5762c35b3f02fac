// The 聊天程序 part of 设置, offscreen, over the scripted desktop and real
// files: what it shows of a chat window, how a window is picked, and the
// name marked on a window's picture, which writes the rule that the panel
// then reads by.
#include "codes/settings/namemarker.h"
#include "codes/settings/settingswindow.h"
#include "codes/watch/chatrules.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/panelharness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using desktop::FakeDesktop;
using namespace testutil;

namespace {

const QString kRules = QStringLiteral("datas/chat_programs.ini");
// A person's own file: a comment, and a program of their own.
const QByteArray kMine = "; the programs of this office\n[Talk]\ntitle=Talk\ntitle_match=not_equal\nclass=im-chat\n"
                         "process=talk\nname_from_title=*\n";

// A chat window's client area: white, with something dark where a name might be.
QImage clientPicture(const QSize &size)
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(QRect(size.width() / 4, size.height() / 12, size.width() / 3, size.height() / 12), QColor(40, 40, 40));
  return image;
}

class ChatProgramsTest : public PanelHarness
{
protected:
  std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
  MemoryStore store;
  std::unique_ptr<SettingsWindow> settings;

  void TearDown() override
  {
    settings.reset();
    PanelHarness::TearDown();
  }

  // The panel, watching the scripted desktop on this thread, with a local
  // engine that reads every capture as 王芳.
  void startPanel()
  {
    PanelOptions options;
    options.watchDesktop = desk;
    options.sendDesktop = desk;
    options.startWatcher = false;
    options.rememberCaptures = false;
    options.secrets = std::make_shared<MemoryStore>();
    options.localReader = [](const QImage &) { return LocalRead{QStringLiteral("王芳"), 1.0}; };
    openPanel(options);
    diagnostics.clear(); // start-up's own lines (no recognition settings here)
  }
  void closePanel()
  {
    settings.reset();
    PanelHarness::TearDown();
    panel.reset();
  }
  // The probe as main.cpp connects the window to the panel.
  ChatProgramsProbe panelProbe()
  {
    ChatProgramsProbe probe;
    probe.lastChat = [this] { return panel->dockedChat(); };
    probe.nameShownIn = [this](desktop::WindowHandle chat) { return panel->partnerProbe()(chat); };
    probe.rules = [this] { return panel->chatRules(); };
    return probe;
  }
  void openSettings(ChatProgramsProbe probe)
  {
    settings = std::make_unique<SettingsWindow>(SettingsWindow::Files{}, *desk, store);
    settings->setChatProgramsProbe(std::move(probe));
    if (panel)
      QObject::connect(settings.get(), &SettingsWindow::chatRulesWritten, panel.get(), &Init_window_main::reloadChatRules);
    settings->setPickTick(std::chrono::milliseconds(20));
    settings->showPart(SettingsWindow::Part::ChatPrograms);
    settings->show();
  }
  // A pass of the watcher, and the GUI thread's share of it.
  void pass(desktop::WindowHandle front)
  {
    desk->setForeground(front);
    panel->watchOnce();
    QCoreApplication::processEvents();
  }
  void pick(desktop::WindowHandle front)
  {
    button("bt_pickWindow")->click();
    desk->setForeground(front);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("bt_pickWindow")->isEnabled(); }, 20000));
  }
  // 标出名字位置, and the dialog it opens once the picture is taken.
  NameMarker *openMarker()
  {
    button("bt_markName")->click();
    NameMarker *marker = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
          marker = settings->findChild<NameMarker *>();
          return marker && marker->isVisible();
        },
        20000);
    return opened ? marker : nullptr;
  }

  template <typename T> T *widget(QWidget *in, const char *name) const
  {
    T *found = in->findChild<T *>(QLatin1String(name));
    if (!found)
      throw std::runtime_error(std::string("no widget named ") + name);
    return found;
  }
  QPushButton *button(const char *name) const { return widget<QPushButton>(settings.get(), name); }
  QLabel *label(const char *name) const { return widget<QLabel>(settings.get(), name); }
  QString shown(const char *name) const { return widget<QLineEdit>(settings.get(), name)->text(); }
  QStringList facts() const
  {
    return {shown("le_chatTitle"), shown("le_chatClass"), shown("le_chatProcess"), shown("le_chatRule"), shown("le_chatName")};
  }
};

} // namespace

TEST_F(ChatProgramsTest, ThePartShowsWhatTheProgramSeesOfTheLastChatWindow)
{
  struct Case
  {
    const char *name;
    FakeDesktop::Window window;
    std::optional<QString> read; // what the panel read there
    QStringList shown;           // title, class, program, rule, name
  };
  const std::vector<Case> cases = {
      {"a window of a rule, with a name read",
       {"微信", "WeChatMainWndForPC", {0, 0, 800, 600}, {}, "WeChat.exe"},
       QStringLiteral("王芳"),
       {"微信", "WeChatMainWndForPC", "WeChat.exe", "WeChat", "王芳"}},
      {"a window of a rule, with nothing read",
       {"微信", "WeChatMainWndForPC", {0, 0, 800, 600}, {}, "WeChat.exe"},
       std::nullopt,
       {"微信", "WeChatMainWndForPC", "WeChat.exe", "WeChat", "未读出"}},
      {"a window of a rule of the file",
       {"王芳", "im-chat", {0, 0, 800, 600}, {}, "talk"},
       QStringLiteral("王芳"),
       {"王芳", "im-chat", "talk", "Talk", "王芳"}},
      {"a window no rule knows",
       {"无标题 - 记事本", "Notepad", {0, 0, 800, 600}, {}, "notepad.exe"},
       QStringLiteral("never asked"),
       {"无标题 - 记事本", "Notepad", "notepad.exe", "没有规则", "未读出"}},
  };
  writeFile(kRules, kMine);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    desk->addWindow(0x20, c.window);
    ChatProgramsProbe probe;
    probe.lastChat = [] { return desktop::WindowHandle(0x20); };
    probe.nameShownIn = [&c](desktop::WindowHandle chat) {
      EXPECT_EQ(chat, 0x20u);
      return c.read;
    };
    probe.rules = [] {
      QStringList problems;
      return ChatRules::withFile(kRules, &problems);
    };
    openSettings(probe);
    EXPECT_EQ(facts(), c.shown);
    EXPECT_EQ(label("lb_chatWindowNote")->text(), "这是面板最近停靠的聊天窗口。");
    EXPECT_TRUE(button("bt_markName")->isEnabled());
  }

  // Before the panel has docked anywhere there is nothing to show or mark.
  ChatProgramsProbe none;
  none.lastChat = [] { return desktop::WindowHandle(0); };
  openSettings(none);
  EXPECT_EQ(facts(), (QStringList{"", "", "", "", ""}));
  EXPECT_TRUE(label("lb_chatWindowNote")->text().contains("选择窗口"));
  EXPECT_FALSE(button("bt_markName")->isEnabled());
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(ChatProgramsTest, TheNameShownIsTheOneThePanelReadThere)
{
  desk->addWindow(0x20, {"微信", "WeChatMainWndForPC", {0, 0, 800, 600}, {}, "WeChat.exe"});
  desk->setClientImage(0x20, clientPicture({800, 600}));
  desk->addWindow(0x30, {"张三等3人", "TXGuiFoundation", {0, 0, 800, 600}, {}, "QQ.exe"});
  startPanel();

  openSettings(panelProbe());
  EXPECT_EQ(settings->chatWindow(), 0u) << "docked nowhere yet";
  // The user goes to the chat and comes back: the part shows the chat the
  // panel docked to meanwhile. A region rule: the panel's read of the name
  // area's pixels.
  QEvent activated(QEvent::WindowActivate);
  pass(0x20);
  pass(0x20); // a new customer shows once the next pass agrees
  EXPECT_EQ(panel->dockedChat(), 0x20u);
  QCoreApplication::sendEvent(settings.get(), &activated);
  EXPECT_EQ(settings->chatWindow(), 0x20u);
  EXPECT_EQ(facts(), (QStringList{"微信", "WeChatMainWndForPC", "WeChat.exe", "WeChat", "王芳"}));
  // A title rule: the name from the title.
  pass(0x30);
  QCoreApplication::sendEvent(settings.get(), &activated);
  EXPECT_EQ(facts(), (QStringList{"张三等3人", "TXGuiFoundation", "QQ.exe", "QQ", "张三"}));

  // A chat window that has closed since: said, once in the output however
  // often the part is shown again, and nothing to mark.
  desk->removeWindow(0x30);
  for (int shown = 0; shown < 3; ++shown)
    QCoreApplication::sendEvent(settings.get(), &activated);
  EXPECT_TRUE(label("lb_chatWindowNote")->text().contains("看不到这个窗口")) << label("lb_chatWindowNote")->text().toStdString();
  EXPECT_FALSE(button("bt_markName")->isEnabled());
  EXPECT_EQ(diagnostics.size(), 1) << diagnostics.join('\n').toStdString();
}

TEST_F(ChatProgramsTest, PickingTakesTheWindowInFrontWhenTheCountdownEnds)
{
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 800, 600}, {}, "WeChat.exe"});
  desk->addWindow(0x20, {"无标题 - 记事本", "Notepad", {0, 0, 800, 600}, {}, "notepad.exe"});
  desk->setForeground(0x10);
  openSettings({});
  const std::chrono::milliseconds tick(200);
  settings->setPickTick(tick);

  QElapsedTimer clock;
  clock.start();
  button("bt_pickWindow")->click();
  EXPECT_EQ(label("lb_chatWindowNote")->text(), "3 秒内请切换到聊天窗口");
  EXPECT_FALSE(button("bt_pickWindow")->isEnabled());
  // The user switches to the chat meanwhile: the window in front at the end counts.
  desk->setForeground(0x20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->chatWindow() == 0x20u; }, 20000));
  // Coarse timers may fire up to 5% early.
  EXPECT_GE(clock.elapsed(), 3 * tick.count() * 95 / 100);
  EXPECT_EQ(facts(), (QStringList{"无标题 - 记事本", "Notepad", "notepad.exe", "没有规则", "未读出"}));
  EXPECT_EQ(label("lb_chatWindowNote")->text(), "这是选择的窗口。");
  EXPECT_TRUE(button("bt_pickWindow")->isEnabled());
  EXPECT_TRUE(button("bt_markName")->isEnabled());

  // Velinde's own window in front, or none, picks nothing.
  settings->setPickTick(std::chrono::milliseconds(20));
  for (const desktop::WindowHandle front : {desktop::WindowHandle(settings->windowHandle()->winId()), desktop::WindowHandle(0)}) {
    SCOPED_TRACE(front);
    pick(front);
    EXPECT_EQ(settings->chatWindow(), 0x20u);
    EXPECT_EQ(shown("le_chatClass"), "Notepad");
    EXPECT_TRUE(label("lb_chatProgramsResult")->isVisible());
    EXPECT_TRUE(label("lb_chatProgramsResult")->text().contains("没有选到")) << label("lb_chatProgramsResult")->text().toStdString();
  }
}

TEST_F(ChatProgramsTest, AMarkedNameIsWrittenAsARuleThatThePanelReadsByAtEachScale)
{
  struct Case
  {
    const char *name;
    FakeDesktop::Window window;
    const char *ruleBefore;
    const char *ruleWritten;
  };
  const std::vector<Case> cases = {
      {"a window no rule knows", {"客服小王", "NewChatWnd", {0, 0, 600, 360}, {}, "NewChat.exe"}, "没有规则", "NewChat"},
      {"a window of a built-in rule that finds the name in the header",
       {"微信", "Qt51514QWindowIcon", {0, 0, 600, 360}, {}, "Weixin.exe"},
       "WeChat4",
       "WeChat4"},
  };
  const QRect region(100, 20, 200, 30); // client pixels at 100%
  for (const double scale : {1.0, 1.5}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      WorkingFolder here;
      writeFile(kRules, kMine);
      desk = std::make_shared<FakeDesktop>();
      desk->setDisplayScale(scale);
      desk->addWindow(0x20, c.window);
      desk->setClientImage(0x20, clientPicture({600, 360}));
      startPanel();
      pass(0x20);
      openSettings(panelProbe());
      if (settings->chatWindow() != 0x20u)
        pick(0x20);
      ASSERT_EQ(settings->chatWindow(), 0x20u);
      EXPECT_EQ(shown("le_chatRule"), c.ruleBefore);

      NameMarker *marker = openMarker();
      ASSERT_NE(marker, nullptr);
      EXPECT_EQ(marker->canvas()->size(), QSize(600, 360)) << "the picture at the screen's pixels";
      QSignalSpy written(settings.get(), &SettingsWindow::chatRulesWritten);
      // Where the name shows on the screen: the region at the display's scale.
      marker->setSelection(QRectF(QPointF(region.topLeft()) * scale, QSizeF(region.size()) * scale).toRect());
      EXPECT_EQ(marker->region(), region);
      widget<QPushButton>(marker, "bt_markAccept")->click();

      ASSERT_EQ(written.count(), 1);
      EXPECT_EQ(written.first().first().toString(), c.ruleWritten);
      EXPECT_EQ(shown("le_chatRule"), c.ruleWritten) << "the part shows the new rule matching";
      EXPECT_TRUE(label("lb_chatProgramsResult")->text().contains(c.ruleWritten));

      // The file: the person's lines first, as they were, then the rule.
      const QByteArray file = readFile(kRules);
      EXPECT_TRUE(file.startsWith(kMine)) << file.toStdString();
      QStringList problems;
      const ChatRules rules = ChatRules::withFile(kRules, &problems);
      EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
      const ChatRule *rule = rules.ruleFor(rules.factsOf(*desk, 0x20));
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(rule->program, c.ruleWritten);
      EXPECT_EQ(rule->nameRegion, region);
      EXPECT_TRUE(std::any_of(rules.rules.begin(), rules.rules.end(), [](const ChatRule &r) { return r.program == "Talk"; }));

      // The panel's next pass reads the name there.
      desk->clearActions();
      pass(0x20);
      EXPECT_EQ(panel->chatWindow(), 0x20u);
      const QRect onScreen = nameAreaOf(*rule, *desk, 0x20);
      EXPECT_EQ(onScreen, QRectF(QPointF(region.topLeft()) * scale, QSizeF(region.size()) * scale).toRect());
      const QString captured =
          QStringLiteral("capture 0x20 %1,%2 %3x%4").arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height());
      EXPECT_TRUE(desk->actions().contains(captured)) << desk->actions().join('\n').toStdString();
      EXPECT_TRUE(diagnostics.filter("chat_programs").isEmpty()) << diagnostics.join('\n').toStdString();
      closePanel();
    }
  }
}

TEST_F(ChatProgramsTest, CancellingTheMarkWritesNothing)
{
  writeFile(kRules, kMine);
  desk->addWindow(0x20, {"微信", "WeChatMainWndForPC", {0, 0, 600, 360}, {}, "WeChat.exe"});
  desk->setClientImage(0x20, clientPicture({600, 360}));
  startPanel();
  pass(0x20);
  openSettings(panelProbe());
  QSignalSpy written(settings.get(), &SettingsWindow::chatRulesWritten);
  NameMarker *marker = openMarker();
  ASSERT_NE(marker, nullptr);
  marker->setSelection(QRect(100, 20, 200, 30));
  widget<QPushButton>(marker, "bt_markCancel")->click();
  QCoreApplication::processEvents();

  EXPECT_EQ(readFile(kRules), kMine);
  EXPECT_EQ(written.count(), 0);
  EXPECT_EQ(shown("le_chatRule"), "WeChat");
  EXPECT_FALSE(label("lb_chatProgramsResult")->isVisible());
}

TEST_F(ChatProgramsTest, AFileThatCannotBeWrittenIsSaidInTheWindowAndKept)
{
  writeFile(kRules, kMine);
  desk->addWindow(0x20, {"客服小王", "NewChatWnd", {0, 0, 600, 360}, {}, "NewChat.exe"});
  desk->setClientImage(0x20, clientPicture({600, 360}));
  openSettings({});
  pick(0x20);
  QSignalSpy written(settings.get(), &SettingsWindow::chatRulesWritten);
  NameMarker *marker = openMarker();
  ASSERT_NE(marker, nullptr);
  marker->setSelection(QRect(100, 20, 200, 30));
  {
    // As on a full disk: the new file cannot be written.
    FileSizeLimit full(static_cast<unsigned long long>(kMine.size()) + 8);
    widget<QPushButton>(marker, "bt_markAccept")->click();
  }
  EXPECT_EQ(readFile(kRules), kMine);
  EXPECT_EQ(written.count(), 0);
  QLabel *result = label("lb_chatProgramsResult");
  EXPECT_TRUE(result->isVisible());
  EXPECT_TRUE(result->text().contains("没能写入")) << result->text().toStdString();
  EXPECT_TRUE(result->text().contains("chat_programs.ini"));
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(shown("le_chatRule"), "没有规则");
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("chat_programs.ini")) << diagnostics.first().toStdString();

  // With room again, the same mark is written.
  QCoreApplication::processEvents();
  marker = openMarker();
  ASSERT_NE(marker, nullptr);
  marker->setSelection(QRect(100, 20, 200, 30));
  widget<QPushButton>(marker, "bt_markAccept")->click();
  EXPECT_EQ(written.count(), 1);
  EXPECT_EQ(shown("le_chatRule"), "NewChat");
}

TEST_F(ChatProgramsTest, AWindowWhosePictureCannotBeTakenIsSaidAndNothingOpens)
{
  writeFile(kRules, kMine);
  desk->addWindow(0x20, {"客服小王", "NewChatWnd", {0, 0, 600, 360}, {}, "NewChat.exe"});
  openSettings({});
  pick(0x20);
  desk->failNext(QStringLiteral("capture"), QStringLiteral("the screen is locked"));
  button("bt_markName")->click();
  QLabel *result = label("lb_chatProgramsResult");
  ASSERT_TRUE(QTest::qWaitFor([&] { return result->isVisible(); }, 20000));
  // Said in Chinese, with the desktop's own words behind 详情.
  EXPECT_FALSE(result->text().contains("the screen is locked")) << result->text().toStdString();
  QLabel *details = label("lb_chatProgramsDetails");
  EXPECT_FALSE(details->isVisible());
  widget<QToolButton>(settings.get(), "bt_chatProgramsDetails")->click();
  EXPECT_TRUE(details->isVisible());
  EXPECT_EQ(details->text(), "the screen is locked");
  EXPECT_EQ(settings->findChild<NameMarker *>(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return settings->isVisible(); }, 20000)) << "back after stepping aside";
  EXPECT_EQ(readFile(kRules), kMine);
  EXPECT_EQ(diagnostics, QStringList{"the screen is locked"});
}

TEST(NameMarkerTest, AMouseDragMarksTheRectangle)
{
  NameMarker marker(clientPicture({600, 360}), 1.5);
  marker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
  QPushButton *accept = marker.findChild<QPushButton *>("bt_markAccept");
  EXPECT_FALSE(accept->isEnabled()) << "nothing marked yet";

  // Dragged from the bottom right up to the top left.
  QWidget *canvas = marker.canvas();
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(450, 75));
  QTest::mouseMove(canvas, QPoint(300, 50));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(150, 30));
  EXPECT_EQ(marker.selection(), QRect(150, 30, 300, 45));
  EXPECT_EQ(marker.region(), QRect(100, 20, 200, 30));
  EXPECT_TRUE(accept->isEnabled());

  // A click is no rectangle.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_FALSE(accept->isEnabled());
}

TEST(NameMarkerTest, ALargePictureIsScaledDownToFitTheScreen)
{
  NameMarker marker(clientPicture({3000, 2000}), 2.0);
  marker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  const QSize canvas = marker.canvas()->size();
  EXPECT_LE(canvas.width(), screen.width());
  EXPECT_LE(marker.frameGeometry().height(), screen.height());
  EXPECT_NEAR(double(canvas.width()) / canvas.height(), 1.5, 0.01);
  // The whole picture marked is the whole client area at 100%.
  marker.setSelection(QRect(QPoint(0, 0), canvas));
  EXPECT_EQ(marker.region(), QRect(0, 0, 1500, 1000));
}

TEST(NameMarkerTest, ARectangleOnThePictureIsTheSmallestClientRectangleAt100PercentThatCoversIt)
{
  struct Case
  {
    QRect selection;
    QSize shown;
    QSize image;
    double scale;
    QRect region;
  };
  const std::vector<Case> cases = {
      {{10, 20, 30, 40}, {600, 360}, {600, 360}, 1.0, {10, 20, 30, 40}},
      {{150, 30, 300, 45}, {600, 360}, {600, 360}, 1.5, {100, 20, 200, 30}},
      {{50, 10, 100, 15}, {300, 180}, {600, 360}, 1.0, {100, 20, 200, 30}},
      {{50, 10, 100, 15}, {300, 180}, {600, 360}, 2.0, {50, 10, 100, 15}},
      // Edges between pixels at 100% take in the pixel they cut.
      {{11, 11, 10, 10}, {600, 360}, {600, 360}, 1.25, {8, 8, 9, 9}},
      // Cut to the picture.
      {{590, 350, 50, 50}, {600, 360}, {600, 360}, 1.0, {590, 350, 10, 10}},
      {{-5, -5, 20, 20}, {600, 360}, {600, 360}, 1.0, {0, 0, 15, 15}},
      {{}, {600, 360}, {600, 360}, 1.0, {}},
      {{700, 10, 20, 20}, {600, 360}, {600, 360}, 1.0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4 at %5")
                     .arg(c.selection.x())
                     .arg(c.selection.y())
                     .arg(c.selection.width())
                     .arg(c.selection.height())
                     .arg(c.scale)
                     .toStdString());
    EXPECT_EQ(clientRegionOf(c.selection, c.shown, c.image, c.scale), c.region);
  }
}
