// Recognition's costs, on a real X11 desktop (run under Xvfb with openbox):
//   pass_cpu_ms        CPU time in our code of one recognition pass whose
//                      capture changed: capture, PNG encoding, hash, compare;
//   switch_p50_ms/_p95 from a remembered chat coming to the front to its
//                      customer shown in the table, woken by the desktop's
//                      change events; and the same with the plain 0.3 s poll;
//   day_requests_*     service requests of a simulated day: 2,000 switches
//                      among 200 customers, with and without the memory.
// Usage: bench_recognition STANDIN_CHAT_PROGRAM [SWITCHES]
#include "platform/x11/x11desktop.h"
#include "tests/harness/tableview.h"
#include "tests/harness/standinprocess.h"
#include "codes/code_ui_main.h"
#include "codes/recognition/chatrecognizer.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

double threadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool startChat(StandInChat &chat, const QString &program, const QString &partner)
{
  return chat.start(program, {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", partner, "--pos", "40,40"});
}

QImage nameArea(int customer)
{
  QImage image(350, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawText(image.rect(), Qt::AlignVCenter, QStringLiteral("客户%1").arg(customer));
  image.setPixel(0, 0, qRgb(customer & 0xFF, customer >> 8, 1));
  return image;
}

int dayRequests(bool remember)
{
  int requests = 0;
  ChatRecognizer::Options options;
  options.imagePath = QStringLiteral("dqyh.png");
  options.service = [&](const QByteArray &) {
    ++requests;
    return QJsonDocument::fromJson(R"({"words_result":[{"words":"客户"}]})");
  };
  if (remember) {
    QFile::remove(QStringLiteral("recognized.json"));
    options.memory = std::make_shared<RecognitionMemory>(QStringLiteral("recognized.json"));
  }
  ChatRecognizer recognizer(options, [](const NameRead &) {});
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> customer(0, 199);
  int current = -1;
  for (int i = 0; i < 2000; ++i) {
    int next;
    do
      next = customer(random);
    while (next == current);
    current = next;
    recognizer.fromCapture(nameArea(current)); // a few passes over each chat
    recognizer.fromCapture(nameArea(current));
  }
  return requests;
}

// Switch between two remembered chats; milliseconds until the table shows each.
std::vector<double> switches(StandInChat chats[2], Ui_MainWindow &ui, desktop::X11Desktop &desk, int count)
{
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    StandInChat &chat = chats[i % 2];
    const QString expected = i % 2 ? QStringLiteral("李四") : QStringLiteral("张三");
    QElapsedTimer clock;
    clock.start();
    desk.activateWindow(chat.window());
    while (clock.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (testutil::cellText(ui.tabw_main, 0, 1) == expected)
        break;
    }
    times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    QThread::msleep(50);
  }
  std::sort(times.begin(), times.end());
  return times;
}

double percentile(const std::vector<double> &sorted, double p)
{
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc < 2)
    return 2;
  const QString standin = QString::fromLocal8Bit(argv[1]);
  const int count = argc > 2 ? std::max(4, std::atoi(argv[2])) : 100;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath("datas");

  std::printf("day_requests_with_memory %d\nday_requests_without_memory %d\n", dayRequests(true), dayRequests(false));

  StandInChat chats[2];
  if (!startChat(chats[0], standin, "张三") || !startChat(chats[1], standin, "李四")) {
    std::fprintf(stderr, "the stand-in chats did not start\n");
    return 1;
  }
  desktop::X11Desktop desk;

  // One pass's own cost over a capture that changed, on this thread.
  {
    ChatRecognizer::Options options;
    options.imagePath = QStringLiteral("datas/dqyh.png");
    ChatRecognizer recognizer(options, [](const NameRead &) {});
    desk.activateWindow(chats[0].window());
    const int passes = 300;
    const double start = threadCpuMs();
    for (int i = 0; i < passes; ++i) {
      recognizer.change = true; // as if the capture had changed: nothing is skipped
      recognizer.fromCapture(desk.captureClient(chats[0].window(), QRect(329, 23, 350, 30)));
    }
    std::printf("pass_cpu_ms %.3f\n", (threadCpuMs() - start) / passes);
  }

  for (bool wake : {true, false}) {
    // Both chats remembered, as after their first recognition.
    {
      RecognitionMemory memory(QStringLiteral("datas/recognized.json"));
      for (int i = 0; i < 2; ++i) {
        desk.activateWindow(chats[i].window());
        QThread::msleep(200);
        memory.remember(RecognitionMemory::key(desk.captureClient(chats[i].window(), QRect(329, 23, 350, 30))), i ? "李四" : "张三");
      }
    }
    auto *window = new QMainWindow;
    Ui_MainWindow ui;
    ui.setupUi(window);
    PanelOptions options;
    options.wakeOnChange = wake;
    auto panel = std::make_unique<Init_window_main>(window, &ui, options);
    window->show();
    const std::vector<double> times = switches(chats, ui, desk, count);
    std::printf("switch_%s_p50_ms %.1f\nswitch_%s_p95_ms %.1f\n", wake ? "woken" : "polled", percentile(times, 0.5),
                wake ? "woken" : "polled", percentile(times, 0.95));
    panel->stopWatcher(-1);
    panel.reset();
    delete window;
  }
  return 0;
}
