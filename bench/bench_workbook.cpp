// Our workbook layer doing what bench/openpyxl_workbook.py asks of openpyxl:
// open the workbook, and assign one cell then save. Prints, one per line and
// each the best of REPEATS runs: open_ms; save_ms, the first save at once
// after an open; first_save_ms, the first save of an edit made a second after
// the open, as a user's first edit comes after the panel has started; resave_ms,
// a later save of the same open workbook (the panel saves after every edit);
// and peak_kb.
#include "codes/xlsxCaoZuo.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <vector>

int main(int argc, char *argv[])
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_workbook FILE.xlsx REPEATS\n");
    return 2;
  }
  const int repeats = std::max(1, std::atoi(argv[2]));
  QTemporaryDir dir;
  const QString work = dir.filePath(QStringLiteral("work.xlsx"));
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), work)) {
    std::fprintf(stderr, "cannot copy %s\n", argv[1]);
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::vector<double> openTimes;
  std::vector<double> saveTimes;
  std::vector<double> resaveTimes;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    KeHuGuanLi kh(work);
    openTimes.push_back(ms(Clock::now() - t0));
    if (!kh.isReadable()) {
      std::fprintf(stderr, "cannot read the workbook: %s\n", qPrintable(kh.readError()));
      return 1;
    }
    kh.ws->assign(QStringLiteral("B5000"), QStringLiteral("修改 %1").arg(i));
    const auto t1 = Clock::now();
    kh.save();
    saveTimes.push_back(ms(Clock::now() - t1));
    kh.ws->assign(QStringLiteral("C7000"), QStringLiteral("再改 %1").arg(i));
    const auto t2 = Clock::now();
    kh.save();
    resaveTimes.push_back(ms(Clock::now() - t2));
  }
  std::vector<double> firstSaveTimes;
  for (int i = 0; i < repeats; ++i) {
    KeHuGuanLi kh(work);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kh.ws->assign(QStringLiteral("B5000"), QStringLiteral("一秒后修改 %1").arg(i));
    const auto t = Clock::now();
    kh.save();
    firstSaveTimes.push_back(ms(Clock::now() - t));
  }
  long peakKb = 0;
#ifndef _WIN32
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  peakKb = usage.ru_maxrss;
#endif
  auto best = [](const std::vector<double> &times) { return *std::min_element(times.begin(), times.end()); };
  std::printf("open_ms %.1f\nsave_ms %.1f\nfirst_save_ms %.1f\nresave_ms %.1f\npeak_kb %ld\n", best(openTimes), best(saveTimes),
              best(firstSaveTimes), best(resaveTimes), peakKb);
  return 0;
}
