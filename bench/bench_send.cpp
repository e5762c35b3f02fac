// Sending a phrase on X11: the time from the send button's press to the send
// key arriving in a stand-in chat window (another process), and the GUI
// thread's longest stall meanwhile. Run it on a display with a window manager
// (bench/run.sh uses Xvfb and openbox).
// Usage: bench_send STANDIN_CHAT [SENDS]
// Prints, per send mode, the median and worst of SENDS sends:
//   <mode>_enter_press_ms  press → Enter's press event in the chat window
//   <mode>_last_key_ms     press → the sequence's last key event there
//   <mode>_stall_ms        the longest gap between two turns of the GUI
//                          thread's event loop during a send, less the 1 ms
//                          heartbeat that measures it
//   <mode>_idle_stall_ms   the same over 150 ms with nothing sent: the
//                          share of the machine's own load
//   <mode>_press_handler_ms  the button's click handler, the longest piece
//                          of sending that runs at once
#include "platform/desktop.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "codes/qjbl.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double monotonicMs()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void waitUntil(const std::function<bool()> &done, int milliseconds)
{
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The stand-in's stamp of the first (or the last) line after `from` starting
// with `prefix`; -1 if none.
double stampOf(const QStringList &lines, int from, const QString &prefix, bool last = false)
{
  double stamp = -1;
  for (int i = from; i < lines.size(); ++i)
    if (lines[i].startsWith(prefix)) {
      stamp = lines[i].section(QStringLiteral(" at "), 1).toDouble();
      if (!last)
        break;
    }
  return stamp;
}

void report(const char *name, std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  std::printf("%s %.1f (worst %.1f)\n", name, values[values.size() / 2], values.back());
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_send STANDIN_CHAT [SENDS]\n");
    return 2;
  }
  const QString standin = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  const int sends = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath(QStringLiteral("datas"));
  {
    QFile phrases(QStringLiteral("datas/快捷语.txt"));
    phrases.open(QIODevice::WriteOnly);
    phrases.write(QStringLiteral("您好![姓][职位],早上好,这边查看到您的电话号码为:[电话]!").toUtf8());
  }

  StandInChat chat;
  if (!chat.start(standin, {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", "张三", "--stamp"})) {
    std::fprintf(stderr, "%s\n", qPrintable(chat.error()));
    return 1;
  }
  const desktop::WindowHandle chatWindow = chat.window();
  qjbl::set_hwnd(chatWindow);

  testutil::runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                         "ws.append(['微信', '姓', '职位', '电话'])\n"
                                         "ws.append(['张三', '张', '主任', '1383838438'])\nwb.save(sys.argv[1])\n"),
                          {QStringLiteral("datas/客户信息.xlsx")});

  auto *panelWindow = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(panelWindow);
  PanelOptions options;
  options.startWatcher = false;
  // The send sequence itself: the guard is told at once that the stand-in
  // shows the customer whose notes fill the phrase.
  options.chatNameProbe = [](desktop::WindowHandle) { return std::optional<QString>(QStringLiteral("张三")); };
  Init_window_main panel(panelWindow, &ui, options);
  panel.findCustomer(QStringLiteral("张三"));
  panelWindow->show();
  ui.bt_kjyj->click();
  waitUntil([] { return false; }, 300);
  Init_ui_kjy *kjy = panel.phrasePanel();
  auto *button = qobject_cast<QPushButton *>(panel.phraseForm()->tabw_kjy->cellWidget(0, 1));
  std::unique_ptr<desktop::Desktop> desk = desktop::createDesktop();

  // The heartbeat: one turn of the event loop every millisecond when nothing stalls it.
  QElapsedTimer heartbeatClock;
  heartbeatClock.start();
  qint64 lastBeat = 0;
  qint64 longestGap = 0;
  qint64 longestGapAt = 0;
  bool measuring = false;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = heartbeatClock.nsecsElapsed();
    if (measuring && now - lastBeat > longestGap) {
      longestGap = now - lastBeat;
      longestGapAt = lastBeat;
    }
    lastBeat = now;
  });
  heartbeat.start();

  struct Mode
  {
    const char *name;
    bool enter;
    const char *lastKey; // the stand-in's line for the sequence's last key event
  };
  const Mode modes[] = {{"enter", true, "key release 16777220"}, {"ctrl_enter", false, "key release 16777249"}};
  for (const Mode &mode : modes) {
    panel.phraseForm()->cb_enter->setChecked(mode.enter);
    panel.phraseForm()->cb_ctrl_enter->setChecked(!mode.enter);
    std::vector<double> enterPress, lastKey, stall, idle, click;
    for (int i = 0; i < sends; ++i) {
      // As in use, the panel is in front when its button is pressed.
      try {
        desk->activateWindow(panelWindow->winId());
      } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
      }
      waitUntil([] { return false; }, 50);
      // The same loop's longest gap over as long a time with nothing sent:
      // what the machine's load alone costs.
      lastBeat = heartbeatClock.nsecsElapsed();
      longestGap = 0;
      measuring = true;
      waitUntil([] { return false; }, 150);
      measuring = false;
      idle.push_back(std::max(0.0, static_cast<double>(longestGap) / 1e6 - 1.0));
      bool finished = false;
      QMetaObject::Connection done = QObject::connect(kjy, &Init_ui_kjy::sendFinished, [&](bool) { finished = true; });
      const int from = chat.lines().size();
      double pressed = 0;
      double clickMs = 0;
      qint64 pressedBeat = 0;
      QTimer::singleShot(0, [&] {
        lastBeat = heartbeatClock.nsecsElapsed();
        pressedBeat = lastBeat;
        longestGap = 0;
        measuring = true;
        pressed = monotonicMs();
        button->click();
        clickMs = monotonicMs() - pressed;
      });
      waitUntil([&] { return finished; }, 5000);
      measuring = false;
      QObject::disconnect(done);
      waitUntil([&] { return stampOf(chat.lines(), from, QString::fromLatin1(mode.lastKey)) >= 0; }, 2000);
      const double press = stampOf(chat.lines(), from, QStringLiteral("key press 16777220"));
      double last = stampOf(chat.lines(), from, QString::fromLatin1(mode.lastKey), true);
      if (last < press) { // the paste's Ctrl release came in, the send's not yet
        waitUntil([&] { return stampOf(chat.lines(), from, QString::fromLatin1(mode.lastKey), true) > press; }, 2000);
        last = stampOf(chat.lines(), from, QString::fromLatin1(mode.lastKey), true);
      }
      if (!finished || press < 0 || last < 0) {
        std::fprintf(stderr, "send %d (%s) did not arrive\n", i, mode.name);
        return 1;
      }
      enterPress.push_back(press - pressed);
      lastKey.push_back(last - pressed);
      stall.push_back(std::max(0.0, static_cast<double>(longestGap) / 1e6 - 1.0));
      click.push_back(clickMs);
      if (qEnvironmentVariableIsSet("BENCH_SEND_VERBOSE"))
        std::fprintf(stderr, "%s %d: enter %.1f last %.1f stall %.1f click %.2f, longest gap from %.1f\n", mode.name, i, enterPress.back(),
                     lastKey.back(), stall.back(), clickMs, static_cast<double>(longestGapAt - pressedBeat) / 1e6);
    }
    report((std::string(mode.name) + "_enter_press_ms").c_str(), enterPress);
    report((std::string(mode.name) + "_last_key_ms").c_str(), lastKey);
    report((std::string(mode.name) + "_stall_ms").c_str(), stall);
    report((std::string(mode.name) + "_idle_stall_ms").c_str(), idle);
    report((std::string(mode.name) + "_press_handler_ms").c_str(), click);
  }
  delete panelWindow;
  return 0;
}
