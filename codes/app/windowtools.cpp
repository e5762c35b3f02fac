#include "codes/app/windowtools.h"

#include "platform/desktop.h"
#include "codes/support/datafiles.h"
#include "codes/watch/chatrules.h"

#include <QRect>
#include <QThread>
#include <cstdio>

namespace {

void say(FILE *stream, const QString &line)
{
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
  std::fflush(stream);
}

QString describeFront(desktop::Desktop &desk, const ChatRules &rules)
{
  const desktop::WindowHandle front = desk.foregroundWindow();
  if (!front)
    return QStringLiteral("no window in front");
  // Role and program in full, whatever the rules ask: they are what a new
  // rule can be written from.
  WindowFacts facts = rules.factsOf(desk, front);
  facts.role = desk.windowRole(front);
  facts.process = desk.windowProcess(front);
  const desktop::WindowRect client = desk.clientRect(front);
  const ChatRule *rule = rules.ruleFor(facts);
  return QStringLiteral("window 0x%1  title \"%2\"  class \"%3\"  role \"%4\"  process \"%5\"  client %6,%7 %8x%9  rule %10")
      .arg(front, 0, 16)
      .arg(facts.title, facts.className, facts.role, facts.process)
      .arg(client.left)
      .arg(client.top)
      .arg(client.right - client.left)
      .arg(client.bottom - client.top)
      .arg(rule ? rule->program : QStringLiteral("none"));
}

int intAfter(const QStringList &arguments, const QString &option, int fallback)
{
  const int at = arguments.indexOf(option);
  bool ok = false;
  const int value = at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&ok) : 0;
  return ok ? value : fallback;
}

} // namespace

std::optional<int> runWindowTool(const QStringList &arguments)
{
  const bool show = arguments.contains(QStringLiteral("--show-front"));
  const int captureAt = arguments.indexOf(QStringLiteral("--capture-front"));
  if (!show && captureAt < 0)
    return std::nullopt;
  try {
    std::unique_ptr<desktop::Desktop> desk = desktop::createDesktop();
    if (show) {
      QStringList problems;
      const ChatRules rules = ChatRules::withFile(datafiles::kChatPrograms, &problems);
      for (const QString &problem : problems)
        say(stderr, problem);
      const int count = intAfter(arguments, QStringLiteral("--count"), -1);
      for (int i = 0; count < 0 || i < count; ++i) {
        if (i > 0)
          QThread::sleep(1);
        try {
          say(stdout, describeFront(*desk, rules));
        } catch (const desktop::DesktopError &e) {
          say(stdout, QStringLiteral("the window in front went away (%1)").arg(QString::fromUtf8(e.what())));
        }
      }
      return 0;
    }
    const QStringList numbers = arguments.value(captureAt + 1).split(QLatin1Char(','));
    const QString file = arguments.value(captureAt + 2);
    QVector<int> region;
    for (const QString &n : numbers)
      region << n.toInt();
    if (numbers.size() != 4 || region[2] <= 0 || region[3] <= 0 || !file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
      say(stderr, QStringLiteral("usage: velinde --capture-front X,Y,WIDTH,HEIGHT FILE.png [--delay SECONDS]"));
      return 2;
    }
    const int delay = intAfter(arguments, QStringLiteral("--delay"), 3);
    if (delay > 0) {
      say(stdout, QStringLiteral("bring the chat window to the front: capturing in %1 s").arg(delay));
      QThread::sleep(static_cast<unsigned long>(delay));
    }
    const desktop::WindowHandle front = desk->foregroundWindow();
    if (!front) {
      say(stderr, QStringLiteral("no window in front"));
      return 1;
    }
    const QImage image = desk->captureClient(front, QRect(region[0], region[1], region[2], region[3]));
    if (!image.save(file, "PNG")) {
      say(stderr, QStringLiteral("cannot write %1").arg(file));
      return 1;
    }
    say(stdout, QStringLiteral("window 0x%1 \"%2\": %3 saved").arg(front, 0, 16).arg(desk->windowTitle(front), file));
    return 0;
  } catch (const std::exception &e) {
    say(stderr, QString::fromUtf8(e.what()));
    return 1;
  }
}
