// A stand-in for a chat program's window, for end-to-end tests on a real
// desktop: it has the title and window class of the chat program it plays,
// draws the chat partner's name in the name area, and has an input line that
// pastes on Ctrl+V and reports what Enter or Ctrl+Enter sends.
//
// Usage: standin_chat --title T --class C --partner N [--region x,y,w,h]
//                     [--size w,h] [--pos x,y] [--code-row] [--stamp]
//                     [--layout header [--list W] [--theme dark] [--scale S]
//                      [--top-bar [--bar-height H]] [--dim D] [--menu]
//                      [--typing] [--search-list] [--covers C]]
//                     [--frameless]
// With --layout header the window draws the top of a chat program of today
// (tests/harness/clientwindow.h) instead of a fixed name area: an icon bar,
// a session list W logical pixels wide (0: none, a separate chat window),
// and the chat pane whose header shows the name, at scale S; its columns go
// on down the window. Over and around it:
//   --top-bar      a bar H pixels high (default 52) across the whole window
//                  above it all, as Qianniu's 接待中心 draws it
//   --dim D        a black layer of strength D (0 to 1) over the window
//   --menu         the program's menu from the left, its close button × over
//                  the name's first character, over the layer
//   --typing       "正在输入…" under the name
//   --search-list  search results dropped from the top bar's search box over
//                  the name's start (with --top-bar)
//   --covers C     how many of the name's characters the menu and the list
//                  reach into (default 1)
// The program's file name is the one this binary is started as: copied as
// "wechat", it plays WeChat for Linux.
// Standard output: "ready 0x<window>" once shown, then "sent enter TEXT" or
// "sent ctrl+enter TEXT" for each message sent, and "key PRESS|RELEASE CODE".
// With --stamp every key line ends in " at MS", the system's monotonic clock
// in milliseconds when the key event arrived.
// Standard input takes commands, one a line: "name N", "title T", "raise",
// "quit"; "text" answers "text INPUT" (the input line's content); and
// "top-bar on|off", "dim on|off|D" (on: the strength of --dim, or 0.4),
// "menu on|off", "typing on|off", "search-list on|off", which redraw the
// header with that part shown or not. Each is answered "done COMMAND".
//
// With --code-row the name's UTF-8 bytes are also written as grey levels into
// the first pixel row of the name area (ended by a black pixel), which is what
// the stand-in recognition service reads back: a reading that is exact by
// construction, while the name still shows as text for the eye.
#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include "tests/harness/clientwindow.h"
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

void say(const QString &line)
{
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

class ChatWindow : public QWidget
{
public:
  ChatWindow(const QRect &region, bool codeRow)
      : m_region(region)
      , m_codeRow(codeRow)
  {
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("input"));
    layout->addWidget(m_input);
    m_input->installEventFilter(this);
  }

  void setName(const QString &name)
  {
    m_name = name;
    update();
  }
  QLineEdit *input() const { return m_input; }
  void setStamp(bool stamp) { m_stamp = stamp; }
  // Draws a chat program of today's header instead of the fixed name area.
  void setLayout(const testutil::ClientLayout &layout)
  {
    m_layout = layout;
    m_header = true;
    update();
  }
  const testutil::ClientLayout &clientLayout() const { return m_layout; }
  bool drawsHeader() const { return m_header; }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(245, 245, 245));
    if (m_header) {
      testutil::ClientLayout layout = m_layout;
      layout.windowWidth = static_cast<int>(width() / layout.scale);
      painter.drawImage(0, 0, testutil::continuedDown(testutil::renderClientTop(m_name, layout), height()));
      return;
    }
    painter.fillRect(m_region, Qt::white);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(std::max(10, m_region.height() * 3 / 5));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(m_region.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    if (m_codeRow) {
      const QByteArray bytes = m_name.toUtf8();
      for (int i = 0; i <= bytes.size() && i < m_region.width(); ++i) {
        const int level = i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0;
        painter.setPen(QColor(level, level, level));
        painter.drawPoint(m_region.x() + i, m_region.y());
      }
    }
  }

  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (watched == m_input && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
      auto *key = static_cast<QKeyEvent *>(event);
      if (!key->isAutoRepeat()) {
        QString line = QStringLiteral("key %1 %2").arg(event->type() == QEvent::KeyPress ? "press" : "release").arg(key->key());
        if (m_stamp) {
          timespec now{};
          clock_gettime(CLOCK_MONOTONIC, &now);
          line += QStringLiteral(" at %1").arg(static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, 0, 'f', 3);
        }
        say(line);
      }
      if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        say(QStringLiteral("sent %1 %2").arg(ctrl ? "ctrl+enter" : "enter", m_input->text()));
        m_input->clear();
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

private:
  QRect m_region;
  bool m_codeRow;
  QString m_name;
  QLineEdit *m_input = nullptr;
  bool m_stamp = false;
  bool m_header = false;
  testutil::ClientLayout m_layout;
};

QRect parseRect(const QString &text, const QRect &fallback)
{
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4)
    return fallback;
  return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

} // namespace

int main(int argc, char *argv[])
{
  // The window class comes from the application name, which must be set
  // before the first window exists.
  QString className = QStringLiteral("StandIn");
  for (int i = 1; i + 1 < argc; ++i)
    if (qstrcmp(argv[i], "--class") == 0)
      className = QString::fromUtf8(argv[i + 1]);
  QCoreApplication::setApplicationName(className);
  QApplication app(argc, argv);

  QCommandLineParser parser;
  parser.addOptions({{"title", "window title", "T"},
                     {"class", "window class", "C"},
                     {"partner", "the chat partner's name", "N"},
                     {"region", "the name area x,y,w,h", "R", "329,23,350,30"},
                     {"size", "the window's size w,h", "S", "800,600"},
                     {"pos", "the window's position x,y", "P"},
                     {"code-row", "also write the name into the name area's first pixel row"},
                     {"stamp", "end key lines with the monotonic time of their arrival"},
                     {"layout", "\"header\": a chat program of today's window top", "L"},
                     {"list", "the session list's width at 100% (0: none)", "W", "300"},
                     {"theme", "light or dark", "T", "light"},
                     {"scale", "the scale the window is drawn at", "S", "1"},
                     {"top-bar", "a bar across the whole window above the header"},
                     {"bar-height", "the top bar's height at 100%", "H", "52"},
                     {"dim", "a black layer of this strength over the window", "D", "0"},
                     {"menu", "the program's menu over the header, its close button over the name"},
                     {"typing", "\"正在输入…\" under the name"},
                     {"search-list", "search results dropped over the name's start"},
                     {"covers", "how many of the name's characters the menu and the list cover", "C", "1"},
                     {"frameless", "a window without the window manager's frame"}});
  parser.process(app);

  const QRect size = parseRect(QStringLiteral("0,0,") + parser.value("size"), QRect(0, 0, 800, 600));
  ChatWindow window(parseRect(parser.value("region"), QRect(329, 23, 350, 30)), parser.isSet("code-row"));
  window.setWindowTitle(parser.value("title"));
  window.setName(parser.value("partner"));
  window.setStamp(parser.isSet("stamp"));
  if (parser.value("layout") == QLatin1String("header")) {
    testutil::ClientLayout layout;
    layout.listWidth = parser.value("list").toInt();
    layout.sessionList = layout.listWidth > 0;
    layout.dark = parser.value("theme") == QLatin1String("dark");
    layout.scale = parser.value("scale").toDouble();
    layout.topBar = parser.isSet("top-bar") ? parser.value("bar-height").toInt() : 0;
    layout.dim = parser.value("dim").toDouble();
    layout.menu = parser.isSet("menu");
    layout.typing = parser.isSet("typing");
    layout.searchList = parser.isSet("search-list");
    layout.covers = parser.value("covers").toDouble();
    window.setLayout(layout);
  }
  // What "top-bar on" and "dim on" bring back.
  const int barHeight = parser.value("bar-height").toInt();
  const double dimStrength = parser.value("dim").toDouble() > 0 ? parser.value("dim").toDouble() : 0.4;
  if (parser.isSet("frameless"))
    window.setWindowFlag(Qt::FramelessWindowHint);
  window.resize(size.width(), size.height());
  if (parser.isSet("pos")) {
    const QRect pos = parseRect(parser.value("pos") + QStringLiteral(",0,0"), QRect());
    window.move(pos.topLeft());
  }
  window.show();
  window.activateWindow();
  window.input()->setFocus();

  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      commands.setEnabled(false);
      return;
    }
    pending.append(buffer, static_cast<int>(got));
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end));
      pending.remove(0, end + 1);
      if (line.startsWith(QLatin1String("name ")) || line == QLatin1String("name"))
        window.setName(line.mid(5));
      else if (line.startsWith(QLatin1String("title ")))
        window.setWindowTitle(line.mid(6));
      else if (line == QLatin1String("raise")) {
        window.raise();
        window.activateWindow();
      } else if (line == QLatin1String("quit"))
        app.quit();
      else if (line == QLatin1String("text"))
        say(QStringLiteral("text ") + window.input()->text());
      else if (window.drawsHeader() && line.startsWith(QLatin1String("dim ")) && line.mid(4).toDouble() > 0) {
        testutil::ClientLayout layout = window.clientLayout();
        layout.dim = line.mid(4).toDouble();
        window.setLayout(layout);
      } else if (window.drawsHeader() && (line.endsWith(QLatin1String(" on")) || line.endsWith(QLatin1String(" off")))) {
        const bool on = line.endsWith(QLatin1String(" on"));
        testutil::ClientLayout layout = window.clientLayout();
        const QString part = line.section(QLatin1Char(' '), 0, 0);
        if (part == QLatin1String("top-bar"))
          layout.topBar = on ? barHeight : 0;
        else if (part == QLatin1String("dim"))
          layout.dim = on ? dimStrength : 0;
        else if (part == QLatin1String("menu"))
          layout.menu = on;
        else if (part == QLatin1String("typing"))
          layout.typing = on;
        else if (part == QLatin1String("search-list"))
          layout.searchList = on;
        window.setLayout(layout);
      }
      say(QStringLiteral("done ") + line);
    }
  });

  // Ready once the window is mapped and painted.
  QMetaObject::invokeMethod(
      &window, [&] { say(QStringLiteral("ready 0x%1").arg(window.winId(), 0, 16)); }, Qt::QueuedConnection);
  return app.exec();
}
