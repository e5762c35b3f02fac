// Switching chats and pressing "发送" at once, over and over, on a real X11
// desktop (Xvfb and openbox): two stand-in chats in processes of their own,
// the whole panel with its watcher following whichever is in front, and a
// real mouse click on the send button through XTest. Every press must
// either deliver the phrase into the chat of the customer it was filled for,
// or say in the panel why it did not.
//
// VELINDE_SEND_STRESS_CYCLES sets the number of cycles (default 30).
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "platform/x11/x11desktop.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"
#include "tests/harness/xclick.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextCodec>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace testutil;

namespace {

// The name a stand-in chat writes into its name area's first pixel row, as
// grey levels ending in black: what the panel's local engine reads here,
// exactly, after as long as a real read takes. Anything else on the screen
// there (another window still covering the chat) reads as nothing, as a
// real engine's unsure read would.
LocalRead readCodeRow(const QImage &capture)
{
  QThread::msleep(60);
  QByteArray bytes;
  for (int x = 0; x < capture.width(); ++x) {
    const int level = qRed(capture.pixel(x, 0));
    if (level == 0) {
      QTextCodec::ConverterState state;
      const QString name = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
      if (state.invalidChars > 0 || name.isEmpty())
        break;
      return {name, 1.0};
    }
    bytes.append(static_cast<char>(level));
  }
  return {};
}

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject
{
public:
  int presses = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override
  {
    presses += event->type() == QEvent::MouseButtonPress;
    return false;
  }
};

// What became of a click, for a press that went unanswered: where the mouse
// events went and what the panel did meanwhile, with times from the press.
class ClickRecord : public QObject
{
public:
  QWidget *panel = nullptr;
  QStringList lines;
  QElapsedTimer clock;

  void start()
  {
    lines.clear();
    clock.start();
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    const auto name = [watched] {
      const QString objectName = watched->objectName();
      return QString::fromLatin1(watched->metaObject()->className()) + (objectName.isEmpty() ? QString() : QLatin1Char(' ') + objectName);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      if (!watched->isWidgetType())
        break;
      const auto *mouse = static_cast<QMouseEvent *>(event);
      lines << QStringLiteral("%1 ms: %2 %3 at %4,%5 (screen %6,%7)")
                   .arg(clock.elapsed())
                   .arg(event->type() == QEvent::MouseMove          ? "move"
                        : event->type() == QEvent::MouseButtonPress ? "press"
                                                                    : "release",
                        name())
                   .arg(mouse->pos().x())
                   .arg(mouse->pos().y())
                   .arg(mouse->globalPos().x())
                   .arg(mouse->globalPos().y());
      break;
    }
    case QEvent::Hide:
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (watched == panel)
        lines << QStringLiteral("%1 ms: panel %2 at %3,%4")
                     .arg(clock.elapsed())
                     .arg(event->type() == QEvent::Hide             ? "hidden"
                          : event->type() == QEvent::Show           ? "shown"
                          : event->type() == QEvent::Move           ? "moved"
                          : event->type() == QEvent::WindowActivate ? "activated"
                                                                    : "deactivated")
                     .arg(panel->x())
                     .arg(panel->y());
      break;
    default:
      break;
    }
    return false;
  }
};

struct Chat
{
  QString partner;
  QString notes;
  QString place; // conversations popped out of one program sit apart
  QString size;
  StandInChat process;
};

class SendStress : public PanelHarness
{
protected:
  Chat chats[2] = {{QStringLiteral("张三"), QStringLiteral("老客户"), QStringLiteral("40,40"), QStringLiteral("800,600"), {}},
                   {QStringLiteral("李四"), QStringLiteral("要发票"), QStringLiteral("160,120"), QStringLiteral("720,520"), {}}};
  desktop::X11Desktop desk; // the test's own look at the desktop, as the user's hand

  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                 "ws.append(['微信', '备注'])\nws.append(['张三', '老客户'])\nws.append(['李四', '要发票'])\n"
                                 "wb.save(sys.argv[1])\n"),
                  {QStringLiteral("datas/客户信息.xlsx")});
    writeFile("datas/快捷语.txt", QStringLiteral("[微信]:[备注]").toUtf8());
    writeFile("datas/settings.ini", "[recognition]\nengine=local\n");
    for (Chat &chat : chats)
      ASSERT_TRUE(
          chat.process.start(QStringLiteral(VELINDE_STANDIN), {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner",
                                                               chat.partner, "--pos", chat.place, "--size", chat.size, "--code-row"}))
          << chat.process.error().toStdString();

    PanelOptions options;
    options.localReader = readCodeRow;
    openPanel(options);
    panel->open_kjyj();
    panel->phraseForm()->cb_enter->setChecked(true);
    // The panel shows itself beside the first chat it follows.
    desk.activateWindow(chats[0].process.window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && panel->table().shownCustomer() == chats[0].partner; }, 30000))
        << diagnostics.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }

  void TearDown() override
  {
    if (HasFailure())
      std::printf("diagnostics:\n%s\n", qPrintable(diagnostics.join('\n')));
    panel->stopWatcher(-1);
    PanelHarness::TearDown();
  }

  QPushButton *sendButton() const { return qobject_cast<QPushButton *>(panel->phraseForm()->tabw_kjy->cellWidget(0, 1)); }
};

int cycles()
{
  const int asked = qEnvironmentVariableIntValue("VELINDE_SEND_STRESS_CYCLES");
  return asked > 0 ? asked : 30;
}

} // namespace

TEST_F(SendStress, EveryPressRightAfterAChatSwitchDeliversToThatCustomerOrSaysWhyNot)
{
  int delivered = 0, refused = 0, silent = 0, wrongChat = 0, missed = 0;
  QStringList refusals;
  PressCounter pressed;
  ClickRecord record;
  record.panel = window;
  qApp->installEventFilter(&record);
  for (int cycle = 0; cycle < cycles(); ++cycle) {
    SCOPED_TRACE(cycle);
    Chat &next = chats[(cycle + 1) % 2];
    int from[2] = {chats[0].process.lines().size(), chats[1].process.lines().size()};
    QSignalSpy finished(panel->phrasePanel(), &Init_ui_kjy::sendFinished);

    // The user brings the other chat to the front and presses at once: in
    // every other cycle where the button is as the switch happens (the panel
    // may move under the held button), else the moment the panel has
    // followed the chat, before it may have read the new name.
    const QPoint before = window->pos();
    desk.requestActivation(next.process.window());
    if (cycle % 2 == 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() != before; }, 30000));
    }
    QPushButton *button = sendButton();
    button->installEventFilter(&pressed);
    pressed.presses = 0;
    record.start();
    clickAt(button->mapToGlobal(button->rect().center()));
    if (pressed.presses == 0) {
      // The panel moved away from under the pointer before the press: the
      // click went elsewhere (perhaps into the other chat), and no program
      // could have taken it as a press.
      ++missed;
      desk.requestActivation(next.process.window());
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table().shownCustomer() == next.partner; }, 30000));
      continue;
    }

    // Presses are answered within seconds; far more room is given.
    const bool answered = QTest::qWaitFor([&] { return !finished.isEmpty(); }, 30000);
    const QString notice = panel->phrasePanel()->notice();
    // What the chats received: a delivered message is waited for (the
    // stand-ins report it through a pipe, later on a loaded machine), and
    // anything more would come soon after.
    QStringList sent[2];
    const auto collect = [&] {
      for (int i = 0; i < 2; ++i)
        sent[i] = chats[i].process.lines().mid(from[i]).filter(QStringLiteral("sent "));
      return !sent[0].isEmpty() || !sent[1].isEmpty();
    };
    if (answered && finished.first().first().toBool())
      (void)QTest::qWaitFor(collect, 30000); // counted below either way
    QTest::qWait(300);
    collect();
    for (int i = 0; i < 2; ++i)
      for (const QString &line : sent[i])
        if (line != QStringLiteral("sent enter %1:%2").arg(chats[i].partner, chats[i].notes)) {
          ++wrongChat;
          ADD_FAILURE() << "into " << chats[i].partner.toStdString() << "'s chat: " << line.toStdString();
        }

    const int arrived = sent[0].size() + sent[1].size();
    if (!answered) {
      ++silent;
      ADD_FAILURE() << "the press was not answered:\n" << record.lines.join('\n').toStdString();
    } else if (finished.first().first().toBool()) {
      ++delivered;
      if (arrived != 1) {
        ++silent;
        ADD_FAILURE() << "reported sent, but " << arrived << " messages arrived";
      }
    } else {
      ++refused;
      refusals.append(notice);
      EXPECT_EQ(arrived, 0);
      const auto *label = panel->phraseFrame()->findChild<QLabel *>(QStringLiteral("lb_notice"));
      if (notice.isEmpty() || !label->isVisible() || label->height() < label->fontMetrics().height()) {
        ++silent;
        ADD_FAILURE() << "nothing sent and nothing shown: " << notice.toStdString();
      }
    }
    // The next cycle starts from a panel that shows this chat's customer. A
    // press that came before the panel followed the switch went into the
    // chat the panel still showed, which is then in front again.
    desk.requestActivation(next.process.window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table().shownCustomer() == next.partner; }, 30000));
  }
  std::printf("send stress: %d cycles, %d delivered, %d refused with a reason, %d silent, %d into the wrong chat, "
              "%d clicks that missed the moving panel\n",
              cycles(), delivered, refused, silent, wrongChat, missed);
  refusals.removeDuplicates();
  for (const QString &refusal : refusals)
    std::printf("  refused: %s\n", qPrintable(refusal));
  EXPECT_EQ(silent, 0);
  EXPECT_EQ(wrongChat, 0);
  EXPECT_LT(missed, cycles() / 2) << "most presses reach the panel, or the test says little";
}
