// The local recognition engine's cost and accuracy: model load time, time per
// read with OpenCV on one thread and on two, the memory the engine adds, and
// how many rendered chat headers of each kind it reads right, accepts, and
// accepts wrongly.
// Usage: bench_localocr [MODEL_DIR [KIND...]]   (default: the build's models/,
// every kind of header)
// Prints "key value" lines; runs on the offscreen platform.
#include "bench/benchclock.h"
#include "codes/recognition/localocr.h"
#include "tests/harness/rendername.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <vector>
#ifdef __linux__
#include <ctime>
#include <fstream>
#include <string>
#endif

namespace {

using bench::Clock;
using bench::msSince;
using bench::statusKb;

// CPU time of the whole process (all of OpenCV's threads), in ms: on a
// machine shared with other work it says more than the wall clock does.
double processCpuMs()
{
#ifdef __linux__
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#else
  return 0;
#endif
}

struct Sample
{
  QString name;
  QImage image;
};

} // namespace

int main(int argc, char *argv[])
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VELINDE_MODEL_DIR);
  if (!testutil::missingHeaderFonts().isEmpty()) {
    std::fprintf(stderr, "missing fonts: %s\n", qPrintable(testutil::missingHeaderFonts().join(QLatin1String(", "))));
    return 1;
  }

  // With kinds named, only their accuracy is taken.
  QStringList only;
  for (int i = 2; i < argc; ++i)
    only << QString::fromLocal8Bit(argv[i]);
  if (!testutil::hasEmojiFont())
    std::fprintf(stderr, "no colour emoji font: the emoji headers are left out\n");

  // The speed is taken on every sample name in every style.
  std::vector<Sample> samples;
  for (const QString &name : testutil::sampleNames())
    for (const testutil::HeaderStyle &style : testutil::headerStyles())
      samples.push_back({name, testutil::renderHeader(name, style)});

  cv::setNumThreads(1);
  const long rssBefore = statusKb("VmRSS:");
  const auto loadStart = Clock::now();
  std::unique_ptr<LocalOcr> engine;
  try {
    engine = LocalOcr::load(dir);
  } catch (const LocalOcrError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("load_ms %.0f\n", msSince(loadStart));
  const long rssLoaded = statusKb("VmRSS:");

  // Short names go through the narrow model, lines as long as "[淘宝网会员]"
  // and a name through the wide one.
  for (const bool longLines : {false, true}) {
    if (!only.isEmpty())
      break;
    std::vector<const QImage *> images;
    for (const Sample &sample : samples)
      if (sample.name.startsWith(QStringLiteral("[淘宝网会员]")) == longLines)
        images.push_back(&sample.image);
    for (const int threads : {1, 2}) {
      cv::setNumThreads(threads);
      std::vector<double> times;
      const double cpuStart = processCpuMs();
      for (int round = 0; round < 2; ++round) {
        for (const QImage *image : images) {
          const auto start = Clock::now();
          engine->read(*image);
          times.push_back(msSince(start));
        }
      }
      const double cpuPerRead = (processCpuMs() - cpuStart) / static_cast<double>(times.size());
      std::sort(times.begin(), times.end());
      std::printf("read_ms_%s_%d_thread%s %.1f (median of %zu; fastest %.1f; 90th percentile %.1f; CPU %.1f)\n",
                  longLines ? "long" : "short", threads, threads > 1 ? "s" : "", times[times.size() / 2], times.size(), times.front(),
                  times[times.size() * 9 / 10], cpuPerRead);
    }
  }

  // Accuracy by kind of header. Right: the letters and digits the header
  // shows, and an ellipsis where it shows one. Accepted: at or above the gate.
  cv::setNumThreads(1);
  const QStringList kinds = testutil::headerKinds();
  std::vector<int> reads(static_cast<size_t>(kinds.size())), right(reads), accepted(reads), wrongAccepted(reads);
  std::vector<std::vector<double>> times(static_cast<size_t>(kinds.size()));
  for (const testutil::HeaderSample &sample : testutil::headerSamples()) {
    if (!only.isEmpty() && !only.contains(sample.kind))
      continue;
    const auto k = static_cast<size_t>(kinds.indexOf(sample.kind));
    const QImage image = testutil::renderHeader(sample.shown, sample.style);
    const auto start = Clock::now();
    const LocalRead read = engine->read(image);
    times[k].push_back(msSince(start));
    const bool isRight = testutil::readsAs(read.text, sample.shown);
    const bool isAccepted = read.confidence >= 0.99;
    ++reads[k];
    right[k] += isRight;
    accepted[k] += isAccepted;
    wrongAccepted[k] += isAccepted && !isRight;
    if (!isRight)
      std::fprintf(stderr, "misread (%s, %s %dpx)%s: %s as %s (%.4f)\n", qPrintable(sample.kind), qPrintable(sample.style.family),
                   sample.style.pixelSize, isAccepted ? " ACCEPTED" : "", qPrintable(sample.shown), qPrintable(read.text), read.confidence);
  }
  const long rssAfter = statusKb("VmRSS:");
  for (size_t k = 0; k < reads.size(); ++k) {
    if (reads[k] == 0)
      continue;
    std::sort(times[k].begin(), times[k].end());
    std::printf("accuracy_%s %d/%d right (%.1f%%), %d accepted at 0.99, %d of them wrong; read_ms median %.1f\n",
                qPrintable(kinds[static_cast<int>(k)]), right[k], reads[k], 100.0 * right[k] / reads[k], accepted[k], wrongAccepted[k],
                times[k][times[k].size() / 2]);
  }
  std::printf("rss_added_after_load_mb %.1f\n", static_cast<double>(rssLoaded - rssBefore) / 1024);
  std::printf("rss_added_after_reads_mb %.1f\n", static_cast<double>(rssAfter - rssBefore) / 1024);
  std::printf("peak_rss_mb %.1f\n", static_cast<double>(statusKb("VmHWM:")) / 1024);
  return 0;
}
