// Start-up as a user meets it: from launching the panel to its window on the
// screen, and to the first chat partner's row shown, with resident memory
// then and at its peak. Several builds are started in turn, run after run,
// so that a busy machine weighs on each alike.
//
// A stand-in chat window is in front the whole time; the template folder's
// workbook holds its partner with a number among the notes, which showing
// the customer writes back as text: the workbook file changing on disk marks
// the first row shown, seen from outside, whatever the build.
//
// Then each program runs for VELINDE_IDLE_S seconds (default 60) with a window that is
// no chat in front, and its share of one core over that time is taken:
// waiting on the desktop's events should cost next to nothing.
//
// Usage: bench_start STANDIN TEMPLATE_DIR RUNS PROGRAM...   (on an X11 display)
// Prints per program: "PROGRAM shown_ms MEDIAN (min MIN) named_ms MEDIAN (min
// MIN) rss_named_mb MEDIAN peak_mb MEDIAN", then "PROGRAM idle_core_percent P".
#include "platform/x11/x11desktop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Whether a top-level window titled `title` is mapped and viewable. A window
// manager puts each top-level window into a frame of its own, so clients are
// looked for a few levels down.
bool windowShown(xcb_connection_t *c, xcb_window_t parent, const QByteArray &title, int depth = 3)
{
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (!tree)
    return false;
  const xcb_window_t *children = xcb_query_tree_children(tree);
  const int count = xcb_query_tree_children_length(tree);
  bool shown = false;
  for (int i = 0; i < count && !shown; ++i) {
    xcb_get_property_reply_t *name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (name) {
      const QByteArray value(static_cast<const char *>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
      std::free(name);
      if (value == title) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]),
                                                                                        nullptr);
        shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        continue;
      }
    }
    if (depth > 1)
      shown = windowShown(c, children[i], title, depth - 1);
  }
  std::free(tree);
  return shown;
}

long statusKb(qint64 pid, const char *key)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// User and system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15)
      ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool copyFolder(const QString &from, const QString &to)
{
  QDir().mkpath(to);
  for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString target = to + QLatin1Char('/') + entry.fileName();
    if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
      return false;
  }
  return true;
}

struct Run
{
  double shownMs = -1;
  double namedMs = -1;
  double rssNamedMb = 0;
  double peakMb = 0;
};

Run startOnce(const QString &program, const QString &templateDir, xcb_connection_t *c, xcb_window_t root)
{
  QTemporaryDir folder;
  Run run;
  if (!copyFolder(templateDir, folder.path()))
    return run;
  const QString workbook = folder.filePath(QStringLiteral("datas/客户信息.xlsx"));
  const QDateTime written = QFileInfo(workbook).lastModified();
  const qint64 size = QFileInfo(workbook).size();

  QProcess panel;
  panel.setWorkingDirectory(folder.path());
  panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  panel.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  panel.start(program, QStringList());
  if (!panel.waitForStarted(10000))
    return run;
  while (clock.elapsed() < 30000 && (run.shownMs < 0 || run.namedMs < 0)) {
    if (run.shownMs < 0 && windowShown(c, root, "Velinde"))
      run.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (run.namedMs < 0) {
      const QFileInfo now(workbook);
      if (now.lastModified() != written || now.size() != size) {
        run.namedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        run.rssNamedMb = static_cast<double>(statusKb(panel.processId(), "VmRSS:")) / 1024;
      }
    }
    QThread::usleep(500);
  }
  // The reads after the first settle in a moment; the peak is taken then.
  QThread::msleep(1000);
  run.peakMb = static_cast<double>(statusKb(panel.processId(), "VmHWM:")) / 1024;
  panel.terminate();
  if (!panel.waitForFinished(5000)) {
    panel.kill();
    panel.waitForFinished(5000);
  }
  return run;
}

// The share of one core that the panel takes over `seconds` while a window
// that is no chat is in front, after a few seconds to settle.
double idlePercent(const QString &program, const QString &templateDir, int seconds)
{
  QTemporaryDir folder;
  if (!copyFolder(templateDir, folder.path()))
    return -1;
  QProcess panel;
  panel.setWorkingDirectory(folder.path());
  panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  panel.setStandardOutputFile(QProcess::nullDevice());
  panel.start(program, QStringList());
  if (!panel.waitForStarted(10000))
    return -1;
  QThread::sleep(5);
  const double before = cpuSeconds(panel.processId());
  QElapsedTimer clock;
  clock.start();
  QThread::sleep(static_cast<unsigned long>(seconds));
  const double used = cpuSeconds(panel.processId()) - before;
  const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  panel.terminate();
  if (!panel.waitForFinished(5000)) {
    panel.kill();
    panel.waitForFinished(5000);
  }
  return 100.0 * used / elapsed;
}

double median(std::vector<double> values)
{
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_start STANDIN TEMPLATE_DIR RUNS PROGRAM...\n");
    return 2;
  }
  const QString standin = QString::fromLocal8Bit(argv[1]);
  const QString templateDir = QString::fromLocal8Bit(argv[2]);
  const int runs = std::atoi(argv[3]);
  QStringList programs;
  for (int i = 4; i < argc; ++i)
    programs << QString::fromLocal8Bit(argv[i]);

  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X11 display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

  // The chat in front, as when the user starts the panel beside it.
  QProcess chat;
  chat.start(standin, {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", "张三", "--pos", "40,40"});
  if (!chat.waitForReadyRead(60000)) {
    std::fprintf(stderr, "the stand-in chat did not start\n");
    return 1;
  }
  const desktop::WindowHandle chatWindow = QString::fromUtf8(chat.readLine()).trimmed().mid(8).toULongLong(nullptr, 16);
  desktop::X11Desktop desk;

  std::map<QString, std::vector<Run>> results;
  for (int round = 0; round < runs; ++round) {
    for (const QString &program : programs) {
      desk.activateWindow(chatWindow);
      results[program].push_back(startOnce(program, templateDir, c, root));
    }
  }
  for (const QString &program : programs) {
    std::vector<double> shown, named, rss, peak;
    for (const Run &run : results[program]) {
      if (run.shownMs >= 0)
        shown.push_back(run.shownMs);
      if (run.namedMs >= 0) {
        named.push_back(run.namedMs);
        rss.push_back(run.rssNamedMb);
      }
      peak.push_back(run.peakMb);
    }
    std::printf("%s shown_ms %.0f (min %.0f) named_ms %.0f (min %.0f) rss_named_mb %.0f peak_mb %.0f (%zu of %d runs named)\n",
                qPrintable(program), median(shown), shown.empty() ? -1.0 : *std::min_element(shown.begin(), shown.end()), median(named),
                named.empty() ? -1.0 : *std::min_element(named.begin(), named.end()), median(rss), median(peak), named.size(), runs);
    std::fflush(stdout);
  }
  // Another program in front: a plain window of a class that no rule knows.
  QProcess other;
  other.start(standin, {"--title", "记事本", "--class", "Notes", "--partner", "", "--pos", "60,60"});
  if (other.waitForReadyRead(60000)) {
    const desktop::WindowHandle otherWindow = QString::fromUtf8(other.readLine()).trimmed().mid(8).toULongLong(nullptr, 16);
    const int idleSeconds = qEnvironmentVariableIsSet("VELINDE_IDLE_S") ? qEnvironmentVariableIntValue("VELINDE_IDLE_S") : 60;
    for (const QString &program : programs) {
      desk.activateWindow(otherWindow);
      std::printf("%s idle_core_percent %.3f (over %d s, no chat in front)\n", qPrintable(program),
                  idlePercent(program, templateDir, idleSeconds), idleSeconds);
      std::fflush(stdout);
    }
    other.write("quit\n");
    other.waitForFinished(5000);
  }
  chat.write("quit\n");
  chat.waitForFinished(5000);
  xcb_disconnect(c);
  return 0;
}
