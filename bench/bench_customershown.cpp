// Which customer the panel shows for each header of the test sets, from the
// pixels to the decision: the watcher's passes over a window showing the
// header (the strip captured, the name found and read by the local engine,
// two passes), and the name looked up and weighed as the panel does it
// (loose matching, then NameCheck). Each header is judged twice: with a
// workbook that holds every full name, for the share of headers that show
// the right customer and the wrong customers added (the goal is none); and
// with an empty workbook, for how many new names are asked about rather than
// added, beside the rule before, which added every sure read.
// Headers that something stands over (a menu, a dimming layer, a search list)
// follow the same header shown clear in the same window, as they do in use.
// Usage: bench_customershown [MODEL_DIR]   (offscreen platform)
#include "codes/recognition/chatrecognizer.h"
#include "codes/recognition/localocr.h"
#include "codes/recognition/namecheck.h"
#include "codes/recognition/namematch.h"
#include "codes/recognition/readpolicy.h"
#include "codes/support/diagnostic.h"
#include "codes/watch/chatrules.h"
#include "codes/watch/chatwatcher.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/clientwindow.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMap>
#include <QSet>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

using namespace testutil;

namespace {

constexpr desktop::WindowHandle kChat = 0x10, kPanel = 0x99;

// A header of the set: its kind, the customer, what it shows of the name,
// the layout, and whether something stands over it.
struct Header
{
  QString kind;
  QString name;
  QString shown;
  ClientLayout layout;
  bool covered = false;
};

QString shownIn(const QString &name, const ClientLayout &layout)
{
  QFont font(layout.family);
  font.setPixelSize(static_cast<int>(std::lround(layout.namePixelSize * layout.scale)));
  return QFontMetrics(font).elidedText(name, Qt::ElideRight, nameRoomOf(layout));
}

// The layout test set, and the kinds that real programs draw over and around
// their headers.
QVector<Header> headers()
{
  QVector<Header> all;
  for (const ClientSample &sample : clientSamples())
    all.append({sample.kind, sample.name, sample.shown, sample.layout, false});
  const QStringList names = sampleNames();
  const auto add = [&](const char *kind, ClientLayout layout, bool covered) {
    for (const QString &family : {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")}) {
      layout.family = family;
      for (const QString &name : names)
        all.append({QString::fromLatin1(kind), name, shownIn(name, layout), layout, covered});
    }
  };
  for (const double scale : {1.0, 1.5, 2.0})
    for (const bool dark : {false, true}) {
      ClientLayout bar;
      bar.topBar = 52;
      bar.scale = scale;
      bar.dark = dark;
      add(QStringLiteral("top bar %1%%2").arg(scale * 100).arg(dark ? " dark" : "").toLatin1().constData(), bar, false);
    }
  ClientLayout typing;
  typing.typing = true;
  add("typing line", typing, false);
  ClientLayout menu;
  menu.dim = 0.4;
  menu.menu = true;
  add("menu over 1st char", menu, true);
  menu.covers = 2;
  add("menu over 2 chars", menu, true);
  ClientLayout dim;
  dim.dim = 0.5;
  add("dimmed 50%", dim, true);
  dim.dim = 0.3;
  add("dimmed 30%", dim, true);
  ClientLayout list;
  list.topBar = 52;
  list.searchList = true;
  add("search list", list, true);
  return all;
}

// How the panel came out of the passes over one header.
struct Outcome
{
  bool exact = false;           // the last read was the name as shown
  bool rightShown = false;      // the right customer shown
  bool wrongShown = false;      // another customer shown
  bool added = false;           // a customer added
  bool addedRight = false;      // ... under the name itself (an empty workbook)
  bool offered = false;         // the name offer asked
  bool emptyAsked = false;      // with an empty workbook, the name offer asked about a sure read
  bool emptyAddedWrong = false; // ... or a customer was added under another name
  bool severalFit = false;      // the read fits several customers of the workbook (emoji and spaces left out)
};

// The table's look-up: the customer a name finds, exactly or loosely; none;
// or several (the user is asked which).
struct Found
{
  std::optional<QString> customer;
  bool ask = false;
};

Found lookUp(const QString &name, const QStringList &customers, const QSet<QString> &exact, bool strokesUntold)
{
  if (strokesUntold) {
    const QVector<int> candidates = strokeNameCandidates(name, customers);
    if (candidates.size() == 1)
      return {customers.at(candidates.first()), false};
    return {std::nullopt, true};
  }
  if (exact.contains(name))
    return {name, false};
  const QVector<int> candidates = looseNameCandidates(name, customers);
  if (candidates.size() == 1)
    return {customers.at(candidates.first()), false};
  return {std::nullopt, candidates.size() > 1 || isCutName(name)};
}

struct Tally
{
  int headers = 0, exact = 0, rightShown = 0, wrongShown = 0, wrongAdded = 0, offered = 0;
  int emptyAdded = 0, emptyOffered = 0, emptyAddedWrong = 0, sureReads = 0, severalFit = 0;
};

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString modelDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELINDE_MODEL_DIR);
  std::unique_ptr<LocalOcr> engine;
  try {
    engine = LocalOcr::load(modelDir);
  } catch (const LocalOcrError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  setDiagnosticSink([](const QString &) {}); // a header with nothing readable is said once per window
  const QVector<Header> all = headers();
  // Each kind's workbook holds its names as the panel stores them: without
  // the decorations and the member count that recognition takes off.
  const auto stored = [](const QString &name) { return withoutMemberCount(withoutDecorations(name)); };
  QMap<QString, QStringList> workbooks;
  for (const Header &header : all)
    if (!workbooks[header.kind].contains(stored(header.name)))
      workbooks[header.kind] << stored(header.name);

  const ChatRules rules = ChatRules::builtIn();
  QMap<QString, Tally> tallies;
  QStringList kinds;
  for (const Header &header : all) {
    auto desk = std::make_shared<desktop::FakeDesktop>();
    const bool qianniu = header.layout.topBar > 0;
    const int width = static_cast<int>(std::lround(header.layout.windowWidth * header.layout.scale));
    const int height = static_cast<int>(std::lround(640 * header.layout.scale));
    desk->addWindow(
        kChat, qianniu ? desktop::FakeDesktop::Window{"小店-接待中心", "Qt5152QWindowIcon", {0, 0, width, height}, {}, "AliWorkbench.exe"}
                       : desktop::FakeDesktop::Window{"微信", "Qt51514QWindowIcon", {0, 0, width, height}, {}, "Weixin.exe"});
    desk->setDisplayScale(header.layout.scale);
    desk->setForeground(kChat);

    // Both workbooks at once: the decision is the panel's, on each read.
    NameCheck full, empty;
    Outcome outcome;
    QString lastRead;
    const QStringList &customers = workbooks[header.kind];
    const QSet<QString> exact(customers.begin(), customers.end());
    const QString customer = stored(header.name);
    const auto decide = [&](const NameRead &read) {
      lastRead = read.name;
      const Found found = lookUp(read.name, customers, exact, read.strokesUntold);
      if (found.ask) {
        outcome.offered = true;
        outcome.severalFit = !isCutName(read.name);
      } else {
        switch (full.judge(read, found.customer)) {
        case NameCheck::Verdict::Show:
          if (!found.customer)
            outcome.added = true;
          else if (*found.customer == customer)
            outcome.rightShown = true;
          else
            outcome.wrongShown = true;
          full.shown(read.facts.window, found.customer.value_or(read.name));
          break;
        case NameCheck::Verdict::Ask:
          outcome.offered = true;
          break;
        case NameCheck::Verdict::Wait:
          break;
        }
      }
      // A cut name that begins no customer is asked about by the table, as
      // before: it is never a new customer's.
      if (isCutName(read.name) || read.strokesUntold)
        return;
      switch (empty.judge(read, std::nullopt)) {
      case NameCheck::Verdict::Show:
        // Found again later by loose matching, as a name read without its emoji is.
        outcome.addedRight = looseNameKey(read.name) == looseNameKey(customer) && !isCutName(read.name);
        outcome.emptyAddedWrong = !outcome.addedRight;
        empty.shown(read.facts.window, read.name);
        break;
      case NameCheck::Verdict::Ask:
        outcome.emptyAsked = true;
        break;
      case NameCheck::Verdict::Wait:
        break;
      }
    };
    bool sure = false;
    ChatRecognizer::Options options;
    options.local = [&](const QImage &capture) {
      const LocalRead read = engine->read(capture);
      sure = read.confidence >= options.gate;
      return read;
    };
    options.offer = [&](const QString &guess) {
      lastRead = guess;
      outcome.offered = true;
    };
    options.imagePath = QDir::temp().filePath(QStringLiteral("bench_customershown.png"));
    ChatRecognizer recognizer(options, decide);
    desktop::WindowHandle chat = 0;
    ChatWatcher watcher({desk, std::chrono::milliseconds(0), std::chrono::milliseconds(0), false}, rules, chat, kPanel,
                        [](int, int, int, int, bool) {});
    watcher.setRecognizer(&recognizer);
    const auto show = [&](const ClientLayout &layout) {
      desk->setClientImage(kChat, continuedDown(renderClientTop(header.shown, layout), height));
      for (int pass = 0; pass < 2; ++pass)
        watcher.watchOnce();
    };
    bool clearRight = true;
    if (header.covered) {
      // The same chat shown clear first, as it is before a menu opens.
      ClientLayout clear = header.layout;
      clear.dim = 0;
      clear.menu = clear.searchList = false;
      show(clear);
      clearRight = outcome.rightShown;
      outcome = Outcome();
      sure = false;
    }
    show(header.layout);
    // Read right as the engine's figures count it: the letters and digits,
    // and the "…" of a cut name.
    outcome.exact = !header.covered && looseNameKey(lastRead) == looseNameKey(stored(header.shown)) &&
                    isCutName(lastRead) == isCutName(header.shown);
    if (!header.covered && !outcome.rightShown)
      std::fprintf(stderr, "%s: %s shown as %s read \"%s\"%s%s%s\n", qPrintable(header.kind), qPrintable(header.name),
                   qPrintable(header.shown), qPrintable(lastRead), outcome.offered ? ", asked" : "",
                   outcome.wrongShown ? ", WRONG SHOWN" : "", outcome.added ? ", ADDED" : "");

    if (!tallies.contains(header.kind))
      kinds << header.kind;
    Tally &tally = tallies[header.kind];
    ++tally.headers;
    tally.exact += outcome.exact;
    // Covered, the customer shown before must stay.
    tally.rightShown += header.covered ? clearRight && !outcome.wrongShown && !outcome.added : outcome.rightShown;
    tally.wrongShown += outcome.wrongShown;
    tally.wrongAdded += outcome.added;
    tally.offered += outcome.offered;
    tally.severalFit += outcome.severalFit;
    tally.sureReads += sure;
    tally.emptyAdded += outcome.addedRight;
    tally.emptyOffered += outcome.emptyAsked;
    tally.emptyAddedWrong += outcome.emptyAddedWrong;
  }

  // Left: a workbook with every name. Right: an empty one, where the rule
  // before added every sure read.
  std::printf("%-22s %7s %7s %7s %7s %7s %7s %7s | %7s %7s %7s %7s\n", "kind", "headers", "exact", "right", "offers", "several", "wrong",
              "added", "sure", "added", "asked", "junk");
  Tally sum;
  for (const QString &kind : kinds) {
    const Tally &t = tallies[kind];
    std::printf("%-22s %7d %7d %6.1f%% %7d %7d %7d %7d | %7d %7d %7d %7d\n", qPrintable(kind), t.headers, t.exact,
                100.0 * t.rightShown / t.headers, t.offered, t.severalFit, t.wrongShown, t.wrongAdded, t.sureReads, t.emptyAdded,
                t.emptyOffered, t.emptyAddedWrong);
    sum.headers += t.headers, sum.exact += t.exact, sum.rightShown += t.rightShown, sum.offered += t.offered;
    sum.severalFit += t.severalFit;
    sum.wrongShown += t.wrongShown, sum.wrongAdded += t.wrongAdded, sum.sureReads += t.sureReads;
    sum.emptyAdded += t.emptyAdded, sum.emptyOffered += t.emptyOffered, sum.emptyAddedWrong += t.emptyAddedWrong;
  }
  std::printf("%-22s %7d %7d %6.1f%% %7d %7d %7d %7d | %7d %7d %7d %7d\n", "all", sum.headers, sum.exact,
              100.0 * sum.rightShown / sum.headers, sum.offered, sum.severalFit, sum.wrongShown, sum.wrongAdded, sum.sureReads,
              sum.emptyAdded, sum.emptyOffered, sum.emptyAddedWrong);
  return 0;
}
