// The chat partner's name found in the header strip of today's chat programs
// and read by the local engine: how often the name is found and read right,
// what finding and reading cost, and the memory they take, beside reading a
// fixed 350x30 name area as the program did before. In the same run, PP-OCRv4's
// text detection model does the finding on the same bands, for comparison.
// Then headers below a bar across the window, headers that something stands
// over (a menu, a dropped list, a dimming layer), which must name no one, and
// the contrast of the names, plain and dimmed.
// Usage: bench_headername [MODEL_DIR [DETECTOR]]   (default: the build's
// models/ and the detection model the build rewrote for OpenCV)
// Prints "key value" lines; runs on the offscreen platform. The memory figures
// come from runs of this program of their own (--memory fixed|found|detector),
// since a process keeps the heap of what it did before.
#include "codes/recognition/headername.h"
#include "bench/benchclock.h"
#include "codes/recognition/localocr.h"
#include "tests/harness/clientwindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>
#ifdef __linux__
#include <fstream>
#include <string>
#endif

using namespace testutil;

namespace {

using bench::Clock;
using bench::msSince;
using bench::statusKb;

// The band the built-in rules give: the top 60 logical pixels, which the
// detector is run on.
int bandHeightAt(double scale)
{
  return static_cast<int>(std::lround(60 * scale));
}

QImage bandOf(const QImage &top, double scale)
{
  return top.copy(0, 0, top.width(), bandHeightAt(scale));
}

// The strip the program captures for it, which the finder is given: the band
// and room for bars above it, of a window whose columns go on below the top.
QImage stripOf(const QImage &top, double scale)
{
  return continuedDown(top, static_cast<int>(std::lround((60 + kBarsAtMost) * scale)));
}

// Where the layout draws the chat pane, in device pixels (clientwindow.cpp).
int truePaneLeft(const ClientLayout &layout)
{
  return layout.sessionList ? static_cast<int>(std::lround((56 + layout.listWidth + 1) * layout.scale)) : 0;
}

// Whether a box's left and right edges are the drawn ink's, within `tolerance`
// pixels: the test of the header finder, which allows a pixel of smoothing.
bool matches(const QRect &box, const QRect &ink, int tolerance)
{
  return !box.isEmpty() && std::abs(box.left() - ink.left()) <= tolerance && std::abs(box.right() - ink.right()) <= tolerance;
}

struct Times
{
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double at(double share)
  {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(share * static_cast<double>(ms.size())))];
  }
  QString summary()
  {
    return QStringLiteral("median %1 p95 %2 fastest %3").arg(at(0.5), 0, 'f', 1).arg(at(0.95), 0, 'f', 1).arg(at(0), 0, 'f', 1);
  }
};

// PP-OCRv4's DB text detector run by OpenCV's DNN module, and the name picked
// from its boxes as the header finder picks it from runs of ink.
class Detector
{
public:
  explicit Detector(const QString &path)
      : m_net(cv::dnn::readNetFromONNX(path.toStdString()))
  {
    // With its layers fused, OpenCV 4.6 gives this graph an all-zero map
    // once the input's size has changed, as it does from band to band.
    m_net.enableFusion(false);
  }

  // Text boxes in `band`: the probability map above 0.3, its connected
  // regions kept when their mean probability is 0.6 or more, each grown back
  // to the whole text as the detector was trained to (by area x 1.5 /
  // perimeter on every side), as PaddleOCR's post-processing does.
  std::vector<QRect> boxes(const QImage &band)
  {
    const QImage rgb = band.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), static_cast<size_t>(rgb.bytesPerLine()));
    // The network takes sides in multiples of 32; the band is padded, not
    // resized, so that the text keeps its size and the boxes their places.
    const int width = (view.cols + 31) / 32 * 32, height = (view.rows + 31) / 32 * 32;
    cv::Mat padded;
    cv::copyMakeBorder(view, padded, 0, height - view.rows, 0, width - view.cols, cv::BORDER_REPLICATE);
    const int size[] = {1, 3, height, width};
    cv::Mat blob(4, size, CV_32F);
    static const float mean[] = {0.485f, 0.456f, 0.406f}, deviation[] = {0.229f, 0.224f, 0.225f};
    for (int c = 0; c < 3; ++c) {
      float *plane = blob.ptr<float>(0, c);
      for (int y = 0; y < height; ++y) {
        const uchar *row = padded.ptr<uchar>(y);
        for (int x = 0; x < width; ++x)
          plane[y * width + x] = (static_cast<float>(row[3 * x + c]) / 255.f - mean[c]) / deviation[c];
      }
    }
    m_net.setInput(blob);
    const cv::Mat out = m_net.forward();
    const cv::Mat probability(height, width, CV_32F, const_cast<float *>(out.ptr<float>(0, 0)));
    const cv::Mat map = probability(cv::Rect(0, 0, view.cols, view.rows));
    const cv::Mat mask = map > 0.3;
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<double> sum(static_cast<size_t>(count));
    for (int y = 0; y < map.rows; ++y)
      for (int x = 0; x < map.cols; ++x)
        sum[static_cast<size_t>(labels.at<int>(y, x))] += map.at<float>(y, x);
    std::vector<QRect> found;
    for (int i = 1; i < count; ++i) {
      const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
      if (std::min(w, h) < 3 || sum[static_cast<size_t>(i)] / stats.at<int>(i, cv::CC_STAT_AREA) < 0.6)
        continue;
      const int grow = static_cast<int>(std::lround(1.5 * w * h / (2.0 * (w + h))));
      const QRect kernel(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h);
      found.push_back(kernel.adjusted(-grow, -grow, grow, grow) & band.rect());
    }
    return found;
  }

  // The name: the first box from the pane's left edge that starts within four
  // ems of it, joined with the boxes beside it on its line across gaps of at
  // most an em (as the header finder joins the characters of a name).
  static QRect nameOf(std::vector<QRect> boxes, int paneLeft, double scale)
  {
    const double em = 16 * scale;
    std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    QRect name;
    for (const QRect &box : boxes) {
      if (box.left() < paneLeft)
        continue;
      if (name.isEmpty()) {
        if (box.left() - paneLeft > 4 * em)
          break;
        name = box;
      } else if (box.top() < name.bottom() && box.bottom() > name.top() && box.left() - name.right() - 1 <= em) {
        name |= box;
      }
    }
    return name;
  }

private:
  cv::dnn::Net m_net;
};

QString defaultDetectorPath()
{
  return QStringLiteral(VELINDE_DETECTOR_MODEL);
}

// A run of its own that loads what it needs, does one kind of work on every
// header and prints the resident memory before, after loading and after the
// work, and the peak.
int measureMemory(const QString &what, const QString &modelDir, const QString &detectorPath)
{
  const long before = statusKb("VmRSS:");
  std::unique_ptr<LocalOcr> engine = LocalOcr::load(modelDir);
  std::unique_ptr<Detector> detector;
  if (what == QLatin1String("detector"))
    detector = std::make_unique<Detector>(detectorPath);
  const long loaded = statusKb("VmRSS:");
  const HeaderStyle fixed = headerStyles().front();
  for (const ClientSample &sample : clientSamples()) {
    if (what == QLatin1String("fixed")) {
      engine->read(renderHeader(sample.shown, fixed));
      continue;
    }
    const QImage top = renderClientTop(sample.shown, sample.layout);
    const QImage band = detector ? bandOf(top, sample.layout.scale) : stripOf(top, sample.layout.scale);
    const QRect crop = detector ? Detector::nameOf(detector->boxes(band), truePaneLeft(sample.layout), sample.layout.scale)
                                : findHeaderName(band, sample.layout.scale, bandHeightAt(sample.layout.scale)).crop;
    if (!crop.isEmpty())
      engine->read(band.copy(crop));
  }
  std::printf("rss_start_kb %ld\nrss_loaded_kb %ld\nrss_after_kb %ld\npeak_kb %ld\n", before, loaded, statusKb("VmRSS:"),
              statusKb("VmHWM:"));
  return 0;
}

struct Memory
{
  long start = 0, loaded = 0, after = 0, peak = 0;
};

Memory memoryOf(const QString &what, const QStringList &args)
{
  QProcess run;
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  run.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--memory"), what} + args);
  Memory memory;
  if (!run.waitForFinished(-1) || run.exitCode() != 0)
    return memory;
  for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 2)
      continue;
    const long value = parts[1].toLong();
    if (parts[0] == "rss_start_kb")
      memory.start = value;
    else if (parts[0] == "rss_loaded_kb")
      memory.loaded = value;
    else if (parts[0] == "rss_after_kb")
      memory.after = value;
    else if (parts[0] == "peak_kb")
      memory.peak = value;
  }
  return memory;
}

double mb(long kb)
{
  return static_cast<double>(kb) / 1024;
}

struct Counts
{
  int headers = 0, found = 0, foundLoose = 0, right = 0, accepted = 0, wrongAccepted = 0;
  void add(bool isFound, bool isFoundLoose, const LocalRead &read, const QString &shown)
  {
    const bool isRight = readsAs(read.text, shown);
    const bool isAccepted = read.confidence >= 0.99;
    ++headers;
    found += isFound;
    foundLoose += isFoundLoose;
    right += isRight;
    accepted += isAccepted;
    wrongAccepted += isAccepted && !isRight;
  }
};

} // namespace

int main(int argc, char *argv[])
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString memoryRun;
  if (args.size() >= 2 && args.front() == QLatin1String("--memory")) {
    memoryRun = args[1];
    args = args.mid(2);
  }
  const QString modelDir = !args.isEmpty() ? args[0] : QStringLiteral(VELINDE_MODEL_DIR);
  const QString detectorPath = args.size() > 1 ? args[1] : defaultDetectorPath();
  if (!missingHeaderFonts().isEmpty()) {
    std::fprintf(stderr, "missing fonts: %s\n", qPrintable(missingHeaderFonts().join(QLatin1String(", "))));
    return 1;
  }
  cv::setNumThreads(1);
  try {
    if (!memoryRun.isEmpty())
      return measureMemory(memoryRun, modelDir, detectorPath);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!hasEmojiFont())
    std::fprintf(stderr, "no colour emoji font: the emoji headers are left out\n");

  const auto loadStart = Clock::now();
  std::unique_ptr<LocalOcr> engine;
  try {
    engine = LocalOcr::load(modelDir);
  } catch (const LocalOcrError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("load_ms %.0f\n", msSince(loadStart));

  std::unique_ptr<Detector> detector;
  if (!QFile::exists(detectorPath)) {
    std::printf("detector skipped: no %s (the build found no model tarball, or no Python with onnx to rewrite it)\n",
                qPrintable(detectorPath));
  } else {
    const auto start = Clock::now();
    try {
      detector = std::make_unique<Detector>(detectorPath);
    } catch (const cv::Exception &e) {
      std::printf("detector skipped: OpenCV cannot load %s (%s)\n", qPrintable(detectorPath), e.what());
    }
    if (detector)
      std::printf("detector_load_ms %.0f\n", msSince(start));
  }

  // Every header of every kind, in the order of the kinds. The finder, the
  // read of a fixed area and the detector take turns on each header, so
  // that the load of a shared machine falls on all of them alike.
  // The detector's box is told the true pane edge, from the layout: its own
  // misses only, not the finder's.
  const HeaderStyle fixed = headerStyles().front();
  const QStringList kinds = clientKinds();
  QMap<QString, Counts> finder, detection;
  QMap<QString, Times> findTimes, findReadTimes, detectTimes;
  Times allFind, allFindRead, allFixed, allDetect, allDetectRead, findAt100, findAt200, findAt700, findAt1900;
  Counts fixedCounts;
  // The detector's boxes hold a margin of a few pixels around the ink, as the
  // boxes it was trained on do, so it is also given a looser match: half a
  // character (8 pixels at 100%), still short of a character too many or
  // too few. How far its box is from the ink, at the worse side, in pixels
  // at 100%:
  std::vector<double> detectorOff;
  const int looseTolerance = 8;
  // The headers of a 300-wide list, the dark ones and those at 200%, again
  // below a bar 52 high across the window, as Qianniu's 接待中心 draws it:
  // found and read, not read by the fixed area or the detector.
  QVector<ClientSample> samples = clientSamples();
  for (const ClientSample &sample : clientSamples())
    if (sample.kind == QLatin1String("list300") || sample.kind == QLatin1String("dark") || sample.kind == QLatin1String("scale200")) {
      ClientSample underBar = sample;
      underBar.kind = QStringLiteral("topbar");
      underBar.layout.topBar = 52;
      samples.append(underBar);
    }
  for (const ClientSample &sample : samples) {
    const double scale = sample.layout.scale;
    QRect ink;
    const QImage top = renderClientTop(sample.shown, sample.layout, &ink);
    const QImage strip = stripOf(top, scale);

    auto start = Clock::now();
    const HeaderName found = findHeaderName(strip, scale, bandHeightAt(scale));
    const double findMs = msSince(start);
    start = Clock::now();
    const LocalRead read = found.crop.isEmpty() ? LocalRead{} : engine->read(strip.copy(found.crop));
    const double findReadMs = findMs + msSince(start);
    const bool onTheName = matches(found.line, ink, 2) && found.crop.contains(found.line) && !found.covered && found.atMargin;
    finder[sample.kind].add(onTheName, false, read, sample.shown);
    findTimes[sample.kind].add(findMs);
    findReadTimes[sample.kind].add(findReadMs);
    if (sample.kind == QLatin1String("topbar")) {
      if (!readsAs(read.text, sample.shown))
        std::fprintf(stderr, "finder misread (topbar, %s): %s as %s (%.4f)%s\n", qPrintable(sample.layout.family), qPrintable(sample.shown),
                     qPrintable(read.text), read.confidence, onTheName ? "" : " NOT FOUND");
      continue;
    }
    allFind.add(findMs);
    allFindRead.add(findReadMs);
    if (sample.kind == QLatin1String("list300"))
      findAt100.add(findMs);
    else if (sample.kind == QLatin1String("scale200"))
      findAt200.add(findMs);
    else if (sample.kind == QLatin1String("window700"))
      findAt700.add(findMs);
    else if (sample.kind == QLatin1String("window1900"))
      findAt1900.add(findMs);
    if (!readsAs(read.text, sample.shown))
      std::fprintf(stderr, "finder misread (%s, %s): %s as %s (%.4f)%s\n", qPrintable(sample.kind), qPrintable(sample.layout.family),
                   qPrintable(sample.shown), qPrintable(read.text), read.confidence, onTheName ? "" : " NOT FOUND");

    const QImage area = renderHeader(sample.shown, fixed);
    start = Clock::now();
    const LocalRead fixedRead = engine->read(area);
    allFixed.add(msSince(start));
    fixedCounts.add(true, true, fixedRead, sample.shown);

    if (!detector)
      continue;
    const QImage band = bandOf(top, scale);
    start = Clock::now();
    const QRect box = Detector::nameOf(detector->boxes(band), truePaneLeft(sample.layout), scale);
    const double detectMs = msSince(start);
    start = Clock::now();
    const LocalRead boxRead = box.isEmpty() ? LocalRead{} : engine->read(band.copy(box));
    allDetectRead.add(detectMs + msSince(start));
    detectTimes[sample.kind].add(detectMs);
    allDetect.add(detectMs);
    detection[sample.kind].add(matches(box, ink, 2), matches(box, ink, static_cast<int>(std::lround(looseTolerance * scale))), boxRead,
                               sample.shown);
    if (!box.isEmpty())
      detectorOff.push_back(std::max(std::abs(box.left() - ink.left()), std::abs(box.right() - ink.right())) / scale);
    if (!readsAs(boxRead.text, sample.shown))
      std::fprintf(stderr, "detector misread (%s, %s): %s as %s (%.4f); box %d..%d, ink %d..%d\n", qPrintable(sample.kind),
                   qPrintable(sample.layout.family), qPrintable(sample.shown), qPrintable(boxRead.text), boxRead.confidence, box.left(),
                   box.right(), ink.left(), ink.right());
  }

  const auto percent = [](int n, int of) { return of ? 100.0 * n / of : 0.0; };
  Counts total, detectionTotal;
  for (const QString &kind : kinds) {
    if (!finder.contains(kind))
      continue;
    const Counts &c = finder[kind];
    std::printf("finder_%s headers %d, name found %d, read right %d (%.1f%%), accepted %d, accepted but wrong %d; "
                "find_ms %s; find_read_ms %s\n",
                qPrintable(kind), c.headers, c.found, c.right, percent(c.right, c.headers), c.accepted, c.wrongAccepted,
                qPrintable(findTimes[kind].summary()), qPrintable(findReadTimes[kind].summary()));
    total.headers += c.headers;
    total.found += c.found;
    total.right += c.right;
    total.accepted += c.accepted;
    total.wrongAccepted += c.wrongAccepted;
    if (!detection.contains(kind))
      continue;
    const Counts &d = detection[kind];
    std::printf("detector_%s headers %d, box on the name %d (within %d px at 100%%: %d), read right %d (%.1f%%), "
                "accepted %d, accepted but wrong %d; detect_ms %s\n",
                qPrintable(kind), d.headers, d.found, looseTolerance, d.foundLoose, d.right, percent(d.right, d.headers), d.accepted,
                d.wrongAccepted, qPrintable(detectTimes[kind].summary()));
    detectionTotal.headers += d.headers;
    detectionTotal.found += d.found;
    detectionTotal.foundLoose += d.foundLoose;
    detectionTotal.right += d.right;
    detectionTotal.accepted += d.accepted;
    detectionTotal.wrongAccepted += d.wrongAccepted;
  }
  std::printf("finder_all headers %d, name found %d, read right %d (%.1f%%), accepted %d, accepted but wrong %d\n", total.headers,
              total.found, total.right, percent(total.right, total.headers), total.accepted, total.wrongAccepted);
  {
    const Counts &c = finder[QStringLiteral("topbar")];
    std::printf("finder_topbar headers %d, name found %d, read right %d (%.1f%%), accepted %d, accepted but wrong %d; "
                "find_ms %s; find_read_ms %s\n",
                c.headers, c.found, c.right, percent(c.right, c.headers), c.accepted, c.wrongAccepted,
                qPrintable(findTimes[QStringLiteral("topbar")].summary()), qPrintable(findReadTimes[QStringLiteral("topbar")].summary()));
  }
  std::printf("fixed_area_all headers %d, read right %d (%.1f%%), accepted %d, accepted but wrong %d\n", fixedCounts.headers,
              fixedCounts.right, percent(fixedCounts.right, fixedCounts.headers), fixedCounts.accepted, fixedCounts.wrongAccepted);
  if (detector) {
    std::printf("detector_all headers %d, box on the name %d (within %d px at 100%%: %d), read right %d (%.1f%%), "
                "accepted %d, accepted but wrong %d\n",
                detectionTotal.headers, detectionTotal.found, looseTolerance, detectionTotal.foundLoose, detectionTotal.right,
                percent(detectionTotal.right, detectionTotal.headers), detectionTotal.accepted, detectionTotal.wrongAccepted);
    std::sort(detectorOff.begin(), detectorOff.end());
    if (!detectorOff.empty())
      std::printf("detector_box_off_px (at 100%%, the larger side) median %.1f p95 %.1f worst %.1f\n", detectorOff[detectorOff.size() / 2],
                  detectorOff[detectorOff.size() * 95 / 100], detectorOff.back());
  }
  std::printf("find_ms %s\n", qPrintable(allFind.summary()));
  std::printf("find_ms_100%% %s (list300)\nfind_ms_200%% %s (scale200)\n", qPrintable(findAt100.summary()),
              qPrintable(findAt200.summary()));
  std::printf("find_ms_700_wide %s\nfind_ms_1900_wide %s\n", qPrintable(findAt700.summary()), qPrintable(findAt1900.summary()));
  std::printf("find_read_ms %s\n", qPrintable(allFindRead.summary()));
  std::printf("fixed_area_read_ms %s\n", qPrintable(allFixed.summary()));
  if (detector) {
    std::printf("detect_ms %s\n", qPrintable(allDetect.summary()));
    std::printf("detect_read_ms %s\n", qPrintable(allDetectRead.summary()));
  }

  // Headers that something stands over must name no one: the program's menu
  // with its × over the name's first character, and a list of search results
  // dropped from the top bar over the name's start, reaching one or one and
  // a half characters into it (every sample name at 100%, 150% and 200%,
  // light and dark, in windows 1000, 700 and 1900 wide, the menu with and
  // without a layer of 40% behind it and a top bar); every header of the set
  // under a black layer of 60%, and its dark twin under 50%.
  struct Covered
  {
    int headers = 0, named = 0;
    Times ms;
  };
  QMap<QString, Covered> covered;
  const auto tryCovered = [&](const QString &kind, const QString &shown, const ClientLayout &layout) {
    const QImage strip = stripOf(renderClientTop(shown, layout), layout.scale);
    const auto start = Clock::now();
    const HeaderName found = findHeaderName(strip, layout.scale, bandHeightAt(layout.scale));
    Covered &c = covered[kind];
    c.ms.add(msSince(start));
    ++c.headers;
    if (!found.crop.isEmpty() && !found.covered) {
      ++c.named;
      std::fprintf(stderr, "a covered header names someone (%s, %s, %d%%, %s)\n", qPrintable(kind), qPrintable(shown),
                   static_cast<int>(layout.scale * 100), layout.dark ? "dark" : "light");
    }
  };
  const struct
  {
    int width, list;
  } windows[] = {{1000, 300}, {700, 250}, {1900, 420}};
  int turn = 0;
  for (const QString &name : sampleNames())
    for (const double scale : {1.0, 1.5, 2.0})
      for (const bool dark : {false, true}) {
        ClientLayout layout;
        layout.scale = scale;
        layout.dark = dark;
        layout.windowWidth = windows[turn % 3].width;
        layout.listWidth = windows[turn % 3].list;
        layout.covers = turn % 2 ? 1.5 : 1.0;
        ClientLayout menu = layout;
        menu.menu = true;
        menu.dim = (turn / 2) % 2 ? 0.4 : 0;
        menu.topBar = (turn / 4) % 2 ? 52 : 0;
        tryCovered(QStringLiteral("menu"), name, menu);
        ClientLayout search = layout;
        search.topBar = 52;
        search.searchList = true;
        tryCovered(QStringLiteral("search_list"), name, search);
        ++turn;
      }
  for (const ClientSample &sample : clientSamples()) {
    ClientLayout layout = sample.layout;
    layout.dim = 0.6;
    tryCovered(QStringLiteral("dim60"), sample.shown, layout);
    layout.dark = true;
    layout.dim = 0.5;
    tryCovered(QStringLiteral("dim50_dark"), sample.shown, layout);
  }
  int coveredNamed = 0;
  for (auto it = covered.begin(); it != covered.end(); ++it) {
    std::printf("covered_%s headers %d, named someone %d; find_ms %s\n", qPrintable(it.key()), it.value().headers, it.value().named,
                qPrintable(it.value().ms.summary()));
    coveredNamed += it.value().named;
  }
  std::printf("covered_all named someone %d\n", coveredNamed);

  // The names' contrast: every header of the set and the dark twin of each
  // light one, plain and under black layers of 30 to 60%.
  QMap<QString, std::vector<int>> contrasts;
  for (const ClientSample &sample : clientSamples())
    for (const bool dark : {false, true}) {
      if (sample.layout.dark && !dark)
        continue;
      ClientLayout layout = sample.layout;
      layout.dark = dark;
      for (const int dim : {0, 30, 40, 50, 60}) {
        layout.dim = dim / 100.0;
        const HeaderName found = findHeaderName(stripOf(renderClientTop(sample.shown, layout), layout.scale), layout.scale,
                                                bandHeightAt(layout.scale));
        contrasts[QStringLiteral("%1_%2").arg(QLatin1String(dark ? "dark" : "light"),
                                              dim ? QStringLiteral("dim%1").arg(dim) : QStringLiteral("plain"))]
            .push_back(found.contrast);
      }
    }
  for (auto it = contrasts.begin(); it != contrasts.end(); ++it) {
    std::vector<int> &v = it.value();
    std::sort(v.begin(), v.end());
    const auto at = [&v](double share) { return v[std::min(v.size() - 1, static_cast<size_t>(share * static_cast<double>(v.size())))]; };
    std::printf("contrast_%s headers %zu min %d p5 %d median %d p95 %d max %d\n", qPrintable(it.key()), v.size(), v.front(), at(0.05),
                at(0.5), at(0.95), v.back());
  }
  std::printf("contrast_floor %d\n", kCoveredContrast);

  // Memory, each from a run of its own over every header.
  const QStringList childArgs{modelDir, detectorPath};
  const Memory fixedMemory = memoryOf(QStringLiteral("fixed"), childArgs);
  const Memory foundMemory = memoryOf(QStringLiteral("found"), childArgs);
  const auto report = [&](const char *what, const Memory &m) {
    if (m.start == 0) {
      std::printf("memory_%s not measured (the run of its own failed)\n", what);
      return;
    }
    std::printf("memory_%s rss_after_load_mb %.1f rss_after_work_mb %.1f peak_mb %.1f (engine adds %.1f, work %.1f more)\n", what,
                mb(m.loaded), mb(m.after), mb(m.peak), mb(m.loaded - m.start), mb(m.after - m.loaded));
  };
  report("fixed_area", fixedMemory);
  report("finder", foundMemory);
  if (fixedMemory.start && foundMemory.start)
    std::printf("memory_finder_over_fixed_area_mb %.1f (resident after the work), %.1f (peak)\n", mb(foundMemory.after - fixedMemory.after),
                mb(foundMemory.peak - fixedMemory.peak));
  if (detector) {
    const Memory detectorMemory = memoryOf(QStringLiteral("detector"), childArgs);
    report("detector", detectorMemory);
    if (fixedMemory.start && detectorMemory.start)
      std::printf("memory_detector_over_fixed_area_mb %.1f (resident after the work), %.1f (peak)\n",
                  mb(detectorMemory.after - fixedMemory.after), mb(detectorMemory.peak - fixedMemory.peak));
  }
  return 0;
}
