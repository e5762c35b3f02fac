// The log file a user can send when asking for help: capped in size, with
// one older file kept, and never in the way of what is being logged.
#include "codes/support/diagnostic.h"
#include "codes/support/logfile.h"
#include "tests/harness/testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList linesOf(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  for (QString &line : lines)
    line = line.section(' ', 2); // without the date and the time
  return lines;
}

} // namespace

TEST(LogFile, StaysUnderItsCapAndKeepsTheFileBeforeIt)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("logs/velinde.log"); // the folder is made
  const qint64 cap = 1000;
  LogFile log(path, cap);
  QStringList written;
  for (int i = 0; i < 100; ++i) {
    written << QStringLiteral("第 %1 行 line %1").arg(i);
    ASSERT_TRUE(log.append(written.last()).isEmpty());
    ASSERT_LE(QFile(path).size(), cap);
  }
  ASSERT_LE(QFile(path + ".1").size(), cap);
  EXPECT_FALSE(QFile::exists(path + ".2"));
  // The two files hold the last lines, in order, with none lost at the cut.
  const QStringList kept = linesOf(path + ".1") + linesOf(path);
  ASSERT_GT(kept.size(), 20);
  EXPECT_EQ(kept, written.mid(written.size() - kept.size()));
  EXPECT_GT(QFile(path).size() + QFile(path + ".1").size(), cap);
}

TEST(LogFile, ALineLongerThanTheCapIsStillWritten)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("velinde.log");
  LogFile log(path, 50);
  const QString longLine(200, QLatin1Char('x'));
  ASSERT_TRUE(log.append(QStringLiteral("short")).isEmpty());
  ASSERT_TRUE(log.append(longLine).isEmpty());
  EXPECT_EQ(linesOf(path), QStringList{longLine});
  EXPECT_EQ(linesOf(path + ".1"), QStringList{QStringLiteral("short")});
}

TEST(LogFile, AnUnwritableLogIsSaidOnceAndTheLinesStillReachTheOutput)
{
  QTemporaryDir dir;
  // A folder where the file should be: it can never be opened for writing.
  const QString path = dir.filePath("velinde.log");
  ASSERT_TRUE(QDir().mkpath(path));
  QStringList lines;
  setDiagnosticSink([&lines](const QString &line) { lines << line; });
  setDiagnosticLogFile(path, 1000);
  testing::internal::CaptureStdout();
  diagnostic(QStringLiteral("one"));
  diagnostic(QStringLiteral("two"));
  const std::string said = testing::internal::GetCapturedStdout();
  setDiagnosticLogFile(QString(), 0);
  setDiagnosticSink(nullptr);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  const QString complaint = QString::fromStdString(said);
  EXPECT_EQ(complaint.count(QStringLiteral("cannot be written")), 1) << said;
  EXPECT_TRUE(complaint.contains(path)) << said;
}

TEST(LogFile, DiagnosticLinesGoToTheFileWithTheirTime)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("velinde.log");
  setDiagnosticSink([](const QString &) {});
  setDiagnosticLogFile(path, 1 << 20);
  diagnostic(QStringLiteral("the workbook cannot be saved"));
  setDiagnosticLogFile(QString(), 0);
  diagnostic(QStringLiteral("not logged"));
  setDiagnosticSink(nullptr);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d the workbook cannot be saved\n$"))
                  .match(text)
                  .hasMatch())
      << text.toStdString();
}

#ifndef _WIN32
TEST(LogFile, TheLogAndTheOneBeforeItAreReadableByTheirOwnerAlone)
{
  const testutil::Umask mask(022);
  QTemporaryDir dir;
  const QString path = dir.filePath("datas/velinde.log");
  LogFile log(path, 100);
  ASSERT_TRUE(log.append(QStringLiteral("first")).isEmpty());
  EXPECT_EQ(testutil::fileMode(path), 0600);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(log.append(QStringLiteral("a line long enough to need a new file soon")).isEmpty());
  ASSERT_TRUE(QFile::exists(path + ".1"));
  EXPECT_EQ(testutil::fileMode(path), 0600);
  EXPECT_EQ(testutil::fileMode(path + ".1"), 0600);

  // A log an earlier version left readable by everyone.
  const QString old = dir.filePath("old.log");
  testutil::writeFile(old, "2024-01-01 00:00:00 old line\n");
  ASSERT_EQ(testutil::fileMode(old), 0644);
  LogFile again(old, 1 << 20);
  ASSERT_TRUE(again.append(QStringLiteral("new line")).isEmpty());
  EXPECT_EQ(testutil::fileMode(old), 0600);
  EXPECT_EQ(linesOf(old), (QStringList{QStringLiteral("old line"), QStringLiteral("new line")}));
}
#endif
