// Several writers on one large workbook.
//
//   bench_writers cost WORKBOOK [REPEATS]
//     The cost of a save that merges (another writer saved in between) against
//     a plain one, each with one edited cell; medians, in ms.
//   bench_writers writers WORKBOOK [SECONDS] [WRITERS]
//     WRITERS processes (4) each save one edit every 0.5 s for SECONDS (30),
//     each edit in a cell of its own; then reports the save latency (p50,
//     p95, max, over every save of every writer, lock waits and merges
//     included), the failed saves (their edits stay pending and go with the
//     next save), and the edits missing from the file at the end.
//   bench_writers writer WORKBOOK ID SECONDS   (one of the above processes)
#include "bench/benchclock.h"
#include "codes/xlsxCaoZuo.h"
#include "codes/support/diagnostic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::percentile;

namespace {

// Edit n of writer id: its own customer and label, so that every edit has a
// cell of its own and can be found at the end.
QString customerOf(int id, int n)
{
  return QStringLiteral("客户%1").arg(id * 100 + n / 29, 5, 10, QLatin1Char('0'));
}
QString labelOf(int n)
{
  return QStringLiteral("标签%1").arg(n % 29 + 2);
}
QString valueOf(int id, int n)
{
  return QStringLiteral("b%1-%2").arg(id).arg(n);
}

QHash<QString, int> customerRows(const KeHuGuanLi &kh)
{
  QHash<QString, int> rows;
  for (int r = kh.getRow(); r >= 2; --r)
    rows.insert(kh.ws->cell(r, 1).text, r);
  return rows;
}

double msSince(const QElapsedTimer &t)
{
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

int cost(const QString &path, int repeats)
{
  KeHuGuanLi ours(path);
  KeHuGuanLi theirs(path);
  const QHash<QString, int> rows = customerRows(ours);
  const int column = ours.getLabel().indexOf(QStringLiteral("标签5")) + 1;
  ours.ws->assign(rows.value(customerOf(0, 0)), column, QStringLiteral("warm-up"));
  ours.save(); // the first save after opening compresses every piece of the sheet
  std::vector<double> plain, merged;
  for (int i = 0; i < repeats; ++i) {
    ours.ws->assign(rows.value(customerOf(0, 0)), column, QStringLiteral("plain %1").arg(i));
    QElapsedTimer t;
    t.start();
    ours.save();
    plain.push_back(msSince(t));

    theirs.refresh(true);
    theirs.ws->assign(rows.value(customerOf(1, 0)), column, QStringLiteral("theirs %1").arg(i));
    theirs.save();
    ours.ws->assign(rows.value(customerOf(0, 0)), column, QStringLiteral("merged %1").arg(i));
    t.restart();
    ours.save();
    merged.push_back(msSince(t));
  }
  std::printf("plain_save_ms %.1f\nmerge_save_ms %.1f\n", percentile(plain, 0.5), percentile(merged, 0.5));
  return 0;
}

int writer(const QString &path, int id, int seconds)
{
  KeHuGuanLi kh(path);
  if (!kh.isReadable())
    return 2;
  QElapsedTimer run;
  run.start();
  int n = 0;
  int failed = 0;
  for (; run.elapsed() < seconds * 1000LL; ++n) {
    const qint64 due = (n + 1) * 500LL;
    if (run.elapsed() < due)
      QThread::msleep(static_cast<unsigned long>(due - run.elapsed()));
    // A merge may have moved rows: looked up by name each time.
    int row = 0;
    for (int r = 2; r <= kh.getRow() && !row; ++r)
      if (kh.ws->cell(r, 1).text == customerOf(id, n))
        row = r;
    const int column = kh.getLabel().indexOf(labelOf(n)) + 1;
    kh.ws->assign(row, column, valueOf(id, n));
    QElapsedTimer t;
    t.start();
    const quint64 generation = kh.generation();
    try {
      kh.save();
      std::printf("%s %.2f\n", kh.generation() != generation ? "merge_ms" : "save_ms", msSince(t));
    } catch (const std::exception &e) {
      ++failed;
      std::printf("failed_ms %.2f\n", msSince(t));
      std::fprintf(stderr, "writer %d: %s\n", id, e.what());
    }
    std::fflush(stdout);
  }
  QElapsedTimer last;
  last.start();
  while (kh.hasUnsavedChanges() && last.elapsed() < 60000) {
    try {
      kh.save();
    } catch (const std::exception &) {
      QThread::msleep(50);
    }
  }
  std::printf("edits %d\nfailed %d\npending %d\n", n, failed, kh.hasUnsavedChanges() ? 1 : 0);
  return 0;
}

int writers(const QString &path, int seconds, int count)
{
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int id = 0; id < count; ++id) {
    processes.push_back(std::make_unique<QProcess>());
    processes.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    processes.back()->start(QCoreApplication::applicationFilePath(), {"writer", path, QString::number(id), QString::number(seconds)});
  }
  std::vector<double> latencies, merges, plain;
  std::vector<int> edits(static_cast<size_t>(count), 0);
  int failed = 0, pending = 0;
  for (int id = 0; id < count; ++id) {
    QProcess &p = *processes[static_cast<size_t>(id)];
    p.waitForFinished(-1);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> f = line.split(' ');
      if (f.size() != 2)
        continue;
      if (f[0] == "save_ms" || f[0] == "merge_ms" || f[0] == "failed_ms")
        latencies.push_back(f[1].toDouble());
      if (f[0] == "merge_ms")
        merges.push_back(f[1].toDouble());
      else if (f[0] == "save_ms")
        plain.push_back(f[1].toDouble());
      else if (f[0] == "edits")
        edits[static_cast<size_t>(id)] = f[1].toInt();
      else if (f[0] == "failed")
        failed += f[1].toInt();
      else if (f[0] == "pending")
        pending += f[1].toInt();
    }
  }
  KeHuGuanLi result(path);
  const QHash<QString, int> rows = customerRows(result);
  const QStringList labels = result.getLabel();
  int total = 0, lost = 0;
  for (int id = 0; id < count; ++id)
    for (int n = 0; n < edits[static_cast<size_t>(id)]; ++n, ++total)
      lost += result.ws->cell(rows.value(customerOf(id, n)), labels.indexOf(labelOf(n)) + 1).text != valueOf(id, n);
  std::printf("writers %d\nseconds %d\nsaves %zu\nsave_p50_ms %.1f\nsave_p95_ms %.1f\nsave_max_ms %.1f\n"
              "merging_saves %zu\nmerging_save_p50_ms %.1f\nplain_saves %zu\nplain_save_p50_ms %.1f\n"
              "failed_saves %d\npending_at_end %d\nedits %d\nlost_edits %d\n",
              count, seconds, latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0),
              merges.size(), percentile(merges, 0.5), plain.size(), percentile(plain, 0.5), failed, pending, total, lost);
  return lost == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  setDiagnosticSink([](const QString &line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); });
  if (a.size() >= 3 && a[1] == "cost")
    return cost(a[2], a.size() > 3 ? a[3].toInt() : 5);
  if (a.size() >= 3 && a[1] == "writers")
    return writers(a[2], a.size() > 3 ? a[3].toInt() : 30, a.size() > 4 ? a[4].toInt() : 4);
  if (a.size() == 5 && a[1] == "writer")
    return writer(a[2], a[3].toInt(), a[4].toInt());
  std::fprintf(stderr, "usage: bench_writers cost WORKBOOK [REPEATS] | writers WORKBOOK [SECONDS] [WRITERS]\n");
  return 2;
}
