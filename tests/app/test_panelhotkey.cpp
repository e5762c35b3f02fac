// The panel's hotkey over the scripted desktop: the key of the settings file
// is held, a press reaches the panel, a key another program holds is said,
// and a key changed in 设置 is held anew.
#include "codes/app/panelhotkey.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/testutil.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kSettings = QStringLiteral("datas/settings.ini");
constexpr int kCtrlAltK = Qt::CTRL | Qt::ALT | Qt::Key_K;
constexpr int kCtrlShiftF9 = Qt::CTRL | Qt::SHIFT | Qt::Key_F9;

} // namespace

TEST(PanelHotkey, HoldsTheSetKeyReportsATakenOneAndTakesAChange)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  auto fake = std::make_shared<desktop::FakeDesktop>();
  desktop::Connection connection(fake);
  PanelHotkey hotkey(connection, kSettings);
  // Counted by hand: the Windows build of the tests has no Qt Test.
  int pressed = 0;
  int problems = 0;
  QObject::connect(&hotkey, &PanelHotkey::pressed, [&] { ++pressed; });
  QObject::connect(&hotkey, &PanelHotkey::problemChanged, [&] { ++problems; });

  struct Case
  {
    const char *name;
    QByteArray settings; // the file's text; null: no file
    int takenElsewhere;  // a key another program holds
    int held;            // what a press of it reaches; 0: nothing held
    bool problem;
  };
  const Case cases[] = {
      {"no file: Ctrl+Alt+K", QByteArray(), 0, kCtrlAltK, false},
      {"a key of the user's", "[panel]\nhotkey=Ctrl+Shift+F9\n", 0, kCtrlShiftF9, false},
      {"none", "[panel]\nhotkey=\n", 0, 0, false},
      {"a key another program holds", "[panel]\nhotkey=Ctrl+Alt+K\n", kCtrlAltK, 0, true},
      {"back to one that is free", "[panel]\nhotkey=Ctrl+Shift+F9\n", kCtrlAltK, kCtrlShiftF9, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.settings.isNull())
      writeFile(kSettings, c.settings);
    fake->setHotkeyTaken(kCtrlAltK, c.takenElsewhere == kCtrlAltK);
    hotkey.reload();
    EXPECT_EQ(hotkey.problem().isEmpty(), !c.problem) << hotkey.problem().toStdString();
    if (c.problem) {
      EXPECT_TRUE(hotkey.problem().contains("已被其他程序占用")) << hotkey.problem().toStdString();
    }
    pressed = 0;
    for (const int key : {kCtrlAltK, kCtrlShiftF9})
      fake->pressHotkey(key);
    QCoreApplication::processEvents();
    EXPECT_EQ(pressed, c.held ? 1 : 0);
    EXPECT_EQ(hotkey.key().isEmpty(), c.held == 0);
    if (c.held) {
      EXPECT_EQ(hotkey.key()[0], c.held);
    }
  }
  EXPECT_EQ(problems, 2) << "said when it arose and when it went";
}
