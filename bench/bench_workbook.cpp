// Our workbook layer doing what bench/openpyxl_workbook.py asks of openpyxl:
// open the workbook, and assign one cell then save. Prints open_ms, save_ms
// and peak_kb, one per line, each time the best of REPEATS runs.
#include "xlsxCaoZuo.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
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
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("open_ms %.1f\nsave_ms %.1f\npeak_kb %ld\n", *std::min_element(openTimes.begin(), openTimes.end()),
              *std::min_element(saveTimes.begin(), saveTimes.end()), usage.ru_maxrss);
  return 0;
}
