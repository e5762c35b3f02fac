// GlobalHotkey over the scripted desktop, whose presses and taken keys a test
// scripts; on Windows also over the real desktop, with presses played through
// SendInput. The X11 backend's hotkeys are tested in test_x11desktop.cpp.
#include "platform/desktop.h"
#include "platform/fake/fakedesktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include "tests/windows/win32util.h"
#endif

using desktop::DesktopError;
using desktop::FakeDesktop;
using desktop::GlobalHotkey;
using desktop::HotkeyTakenError;

namespace {

const int kCtrlAltK = Qt::CTRL | Qt::ALT | Qt::Key_K;
const int kCtrlAltL = Qt::CTRL | Qt::ALT | Qt::Key_L;

// Counts a hotkey's presses. (The Windows Qt has no QtTest, so no QSignalSpy.)
class Presses
{
public:
  explicit Presses(GlobalHotkey &hotkey)
  {
    QObject::connect(&hotkey, &GlobalHotkey::pressed, [this] { ++m_count; });
  }
  int count() const { return m_count; }
  // Runs the event loop until `count` presses have come, for at most
  // `milliseconds`; whether they came.
  bool waitFor(int count, int milliseconds = 30000)
  {
    QElapsedTimer clock;
    clock.start();
    while (m_count < count && clock.elapsed() < milliseconds)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return m_count >= count;
  }

private:
  int m_count = 0;
};

} // namespace

TEST(FakeDesktopHotkey, AScriptedPressComesThroughTheEventLoopOncePerPress)
{
  FakeDesktop fake;
  GlobalHotkey hotkey(fake);
  Presses presses(hotkey);
  hotkey.registerHotkey(kCtrlAltK);
  EXPECT_EQ(hotkey.key(), kCtrlAltK);
  EXPECT_TRUE(fake.pressHotkey(kCtrlAltK));
  EXPECT_EQ(presses.count(), 0) << "not from inside the backend";
  QCoreApplication::processEvents();
  EXPECT_EQ(presses.count(), 1);
  EXPECT_TRUE(fake.pressHotkey(kCtrlAltK));
  EXPECT_TRUE(fake.pressHotkey(kCtrlAltK));
  QCoreApplication::processEvents();
  EXPECT_EQ(presses.count(), 3);
  EXPECT_FALSE(fake.pressHotkey(kCtrlAltL)) << "a key nobody holds";
  QCoreApplication::processEvents();
  EXPECT_EQ(presses.count(), 3);
  EXPECT_EQ(fake.actions(), QStringList{"hotkey on Ctrl+Alt+K"});
}

TEST(FakeDesktopHotkey, ASlotMayChangeOrReleaseTheKeyItWasPressedBy)
{
  FakeDesktop fake;
  GlobalHotkey hotkey(fake);
  Presses presses(hotkey);
  QObject::connect(&hotkey, &GlobalHotkey::pressed, [&] {
    if (hotkey.key() == kCtrlAltK)
      hotkey.registerHotkey(kCtrlAltL);
    else
      hotkey.unregisterHotkey();
  });
  hotkey.registerHotkey(kCtrlAltK);
  fake.pressHotkey(kCtrlAltK);
  QCoreApplication::processEvents();
  EXPECT_EQ(hotkey.key(), kCtrlAltL);
  fake.pressHotkey(kCtrlAltL);
  QCoreApplication::processEvents();
  EXPECT_EQ(hotkey.key(), 0);
  EXPECT_EQ(presses.count(), 2);
  EXPECT_EQ(fake.actions(),
            (QStringList{"hotkey on Ctrl+Alt+K", "hotkey on Ctrl+Alt+L", "hotkey off Ctrl+Alt+K", "hotkey off Ctrl+Alt+L"}));
}

TEST(FakeDesktopHotkey, APressOnItsWayWhenTheKeyIsReleasedOrReplacedIsDropped)
{
  FakeDesktop fake;
  GlobalHotkey hotkey(fake);
  Presses presses(hotkey);
  hotkey.registerHotkey(kCtrlAltK);
  fake.pressHotkey(kCtrlAltK);
  hotkey.unregisterHotkey();
  EXPECT_FALSE(fake.pressHotkey(kCtrlAltK)) << "released";
  hotkey.registerHotkey(kCtrlAltK);
  fake.pressHotkey(kCtrlAltK);
  hotkey.registerHotkey(kCtrlAltL);
  QCoreApplication::processEvents();
  EXPECT_EQ(presses.count(), 0);
  fake.pressHotkey(kCtrlAltL);
  QCoreApplication::processEvents();
  EXPECT_EQ(presses.count(), 1);
}

// A key another program holds, or a grab that fails otherwise, leaves the key
// held before as it was.
TEST(FakeDesktopHotkey, AKeyThatCannotBeHadLeavesTheKeyHeldBefore)
{
  struct Case
  {
    const char *what;
    // Scripts the failure; what it gives holds the key meanwhile.
    std::function<std::unique_ptr<GlobalHotkey>(FakeDesktop &)> script;
    bool taken; // HotkeyTakenError, else a plain DesktopError
  };
  const std::vector<Case> cases = {
      {"another program holds it",
       [](FakeDesktop &fake) {
         fake.setHotkeyTaken(kCtrlAltL, true);
         return nullptr;
       },
       true},
      {"another hotkey of this program holds it",
       [](FakeDesktop &fake) {
         auto other = std::make_unique<GlobalHotkey>(fake);
         other->registerHotkey(kCtrlAltL);
         return other;
       },
       true},
      {"the desktop fails",
       [](FakeDesktop &fake) {
         fake.failNext("hotkey", "no keyboard");
         return nullptr;
       },
       false},
  };
  for (const Case &test : cases) {
    FakeDesktop fake;
    GlobalHotkey hotkey(fake);
    Presses presses(hotkey);
    hotkey.registerHotkey(kCtrlAltK);
    const std::unique_ptr<GlobalHotkey> holder = test.script(fake);
    try {
      hotkey.registerHotkey(kCtrlAltL);
      ADD_FAILURE() << test.what << ": the key was held";
    } catch (const HotkeyTakenError &e) {
      EXPECT_TRUE(test.taken) << test.what << ": " << e.what();
      EXPECT_STREQ(e.what(), "Ctrl+Alt+L is taken: another program holds it as its hotkey");
    } catch (const DesktopError &e) {
      EXPECT_FALSE(test.taken) << test.what << ": " << e.what();
      EXPECT_STREQ(e.what(), "no keyboard");
    }
    EXPECT_EQ(hotkey.key(), kCtrlAltK) << test.what;
    EXPECT_TRUE(fake.pressHotkey(kCtrlAltK)) << test.what;
    QCoreApplication::processEvents();
    EXPECT_EQ(presses.count(), 1) << test.what;
  }
}

#ifdef Q_OS_WIN
// The Windows desktop's hotkeys as the panel uses them: presses come through
// Qt's event loop on the GUI thread, whose message loop serves the hotkey's
// window; the key is taken for a second hotkey until the first lets it go.
TEST(WindowsHotkey, APressComesThroughQtsEventLoopAndAHeldKeyIsTaken)
{
  std::unique_ptr<desktop::Desktop> desk = desktop::createDesktop();
  struct Case
  {
    int key;
    std::vector<WORD> typed;
  };
  const std::vector<Case> cases = {
      {kCtrlAltK, {VK_CONTROL, VK_MENU, 'K'}},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_F9, {VK_CONTROL, VK_SHIFT, VK_F9}},
      {Qt::CTRL | Qt::ALT | Qt::Key_Comma, {VK_CONTROL, VK_MENU, VK_OEM_COMMA}},
  };
  for (const Case &test : cases) {
    const std::string name = QKeySequence(test.key).toString().toStdString();
    GlobalHotkey hotkey(*desk);
    Presses presses(hotkey);
    hotkey.registerHotkey(test.key);
    typeKeys(test.typed);
    EXPECT_TRUE(presses.waitFor(1)) << name << ": no press came";

    GlobalHotkey second(*desk);
    EXPECT_THROW(second.registerHotkey(test.key), HotkeyTakenError) << name;
    hotkey.unregisterHotkey();
    EXPECT_NO_THROW(second.registerHotkey(test.key)) << name << ": released";
  }
  GlobalHotkey hotkey(*desk);
  EXPECT_THROW(hotkey.registerHotkey(Qt::CTRL | Qt::Key_LaunchMail), DesktopError);
}
#endif
