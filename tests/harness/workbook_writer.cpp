// One writer of a shared customer workbook, for tests that run several at
// once: a process of its own over the workbook layer, as a panel would be.
//
//   workbook_writer edit WORKBOOK WRITER ROUNDS PAUSE_MS
//     Round r writes "w<WRITER>r<r>" into the cell of customer
//     "写手<WRITER>-<r % 3>" under the label "标签<r / 3 + 1>", every fifth
//     round also adds the customer "新客<WRITER>-<r>" with that text beside
//     it, and saves. A failed save leaves its edits pending for the next one.
//     At the end it saves until nothing is pending, then prints
//     "saves=N failed=N pending=N" and exits 0 when nothing was left pending.
//   workbook_writer hold WORKBOOK
//     Takes the workbook's lock, prints "held", and sleeps until killed.
#include "codes/support/diagnostic.h"
#include "codes/xlsxCaoZuo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace {

int findRow(const KeHuGuanLi &kh, const QString &name)
{
  for (int r = 2; r <= kh.getRow(); ++r)
    if (kh.ws->cell(r, 1) == CellValue{CellValue::Kind::Text, name})
      return r;
  return 0;
}

int edit(const QString &path, int writer, int rounds, int pauseMs)
{
  KeHuGuanLi kh(path);
  if (!kh.isReadable())
    return 2;
  kh.setLockTiming({std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)});
  int saves = 0;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const QString value = QStringLiteral("w%1r%2").arg(writer).arg(round);
    // Rows and columns are looked up anew each round: a merge may have moved them.
    const int row = findRow(kh, QStringLiteral("写手%1-%2").arg(writer).arg(round % 3));
    const int column = kh.getLabel().indexOf(QStringLiteral("标签%1").arg(round / 3 + 1)) + 1;
    if (row == 0 || column == 0) {
      std::fprintf(stderr, "writer %d: customer or label missing in round %d\n", writer, round);
      return 3;
    }
    kh.ws->assign(row, column, value);
    if (round % 5 == 4)
      kh.ws->appendRow({QStringLiteral("新客%1-%2").arg(writer).arg(round), value});
    try {
      kh.save();
      ++saves;
    } catch (const WorkbookError &e) {
      ++failed;
      std::fprintf(stderr, "writer %d: %s\n", writer, e.what());
    }
    QThread::msleep(static_cast<unsigned long>(pauseMs));
  }
  // The others may still be writing; a generous bound only for a hung run.
  QElapsedTimer clock;
  clock.start();
  while (kh.hasUnsavedChanges() && clock.elapsed() < 120000) {
    try {
      kh.save();
      ++saves;
    } catch (const WorkbookError &) {
      ++failed;
      QThread::msleep(20);
    }
  }
  const int pending = kh.hasUnsavedChanges() ? 1 : 0;
  std::printf("saves=%d failed=%d pending=%d\n", saves, failed, pending);
  return pending ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  setDiagnosticSink([](const QString &line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); });
  if (args.size() == 6 && args[1] == "edit")
    return edit(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());
  if (args.size() == 3 && args[1] == "hold") {
    const WorkbookLock lock(WorkbookLock::pathFor(args[2]), {});
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
      QThread::sleep(60);
  }
  std::fprintf(stderr, "usage: workbook_writer edit WORKBOOK WRITER ROUNDS PAUSE_MS | hold WORKBOOK\n");
  return 2;
}
