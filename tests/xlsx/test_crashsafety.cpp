// Saves cut short by SIGKILL at random moments, as a crash or a power cut
// would: afterwards the file must hold either what the writer last reported
// saved or what it was saving, readable by openpyxl (the workbook) and by the
// panel (the phrase file). What the kills leave behind besides the file must
// be exactly what the start-up clean-up removes.
//
// VELINDE_CRASH_KILLS, VELINDE_CRASH_ROWS and VELINDE_CRASH_COLUMNS set the
// number of kills and the workbook's size for a longer run by hand.
#include "codes/support/atomicfile.h"
#include "codes/sending/phrasefile.h"
#include "tests/harness/crash_writer.h"
#include "tests/harness/testutil.h"
#include "codes/xlsxCaoZuo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <thread>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

int setting(const char *name, int fallback)
{
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

// What one writer run said before it was killed (complete lines only).
struct RunReport
{
  long long lastSaved = -1; // -1: none
  long long saving = -1;    // a save begun and not reported done; -1: none
  long long highest = -1;
};

RunReport parse(const QByteArray &output)
{
  RunReport report;
  const QList<QByteArray> lines = output.split('\n');
  for (int i = 0; i + 1 < lines.size(); ++i) { // the last piece has no line end
    const QList<QByteArray> words = lines[i].split(' ');
    if (words.size() != 2)
      continue;
    const long long n = words[1].toLongLong();
    report.highest = std::max(report.highest, n);
    if (words[0] == "saving") {
      report.saving = n;
    } else if (words[0] == "saved") {
      report.lastSaved = n;
      report.saving = -1;
    }
  }
  return report;
}

class CrashSafetyTest : public ::testing::Test
{
protected:
  QTemporaryDir folder; // the file and its temporary files only
  QTemporaryDir snapshots;
  std::mt19937 random{std::random_device{}()};
  int kills = setting("VELINDE_CRASH_KILLS", 12);

  // Starts the writer, waits for its first save to begin, and kills it
  // `delay` later; returns what it printed.
  QByteArray runAndKill(const QString &mode, const QString &path, long long first, std::chrono::microseconds delay)
  {
    QProcess writer;
    writer.start(QStringLiteral(VELINDE_CRASH_WRITER), {mode, path, QString::number(first)});
    QByteArray output;
    while (!output.contains("saving") && writer.state() != QProcess::NotRunning) {
      writer.waitForReadyRead(1000);
      output += writer.readAllStandardOutput();
    }
    std::this_thread::sleep_for(delay);
    writer.kill(); // SIGKILL
    writer.waitForFinished(-1);
    if (writer.exitStatus() != QProcess::CrashExit)
      throw std::runtime_error("the writer ended by itself: " + writer.readAllStandardError().toStdString());
    return output + writer.readAllStandardOutput();
  }

  // How long the writer takes for a few saves: kills are spread over that,
  // so they land in saves whatever the machine's speed.
  std::chrono::microseconds span(const QString &mode, const QString &path, long long first)
  {
    QProcess writer;
    QElapsedTimer clock;
    writer.start(QStringLiteral(VELINDE_CRASH_WRITER), {mode, path, QString::number(first)});
    QByteArray output;
    while (output.count("saved") < 4 && writer.state() != QProcess::NotRunning) {
      writer.waitForReadyRead(1000);
      output += writer.readAllStandardOutput();
      if (!clock.isValid() && output.contains("saving"))
        clock.start();
    }
    const auto elapsed = std::chrono::microseconds(clock.isValid() ? clock.nsecsElapsed() / 1000 : 0);
    writer.kill();
    writer.waitForFinished(-1);
    if (output.count("saved") < 4)
      throw std::runtime_error("the writer does not save: " + writer.readAllStandardError().toStdString());
    return elapsed;
  }

  struct Outcome
  {
    int midSave = 0; // kills that landed between "saving" and "saved"
  };

  // Kills the writer `kills` times; after each kill `check` gets the values
  // the file may hold. Returns how the kills landed.
  template <typename Check> Outcome killRepeatedly(const QString &mode, const QString &path, Check &&check)
  {
    const std::chrono::microseconds window = span(mode, path, 1);
    long long next = 1000; // past what the calibration run saved
    std::set<long long> before = currentValues(mode, path);
    Outcome outcome;
    for (int k = 0; k < kills; ++k) {
      std::uniform_int_distribution<long long> pick(0, window.count());
      const RunReport report = parse(runAndKill(mode, path, next, std::chrono::microseconds(pick(random))));
      // Nothing reported saved: the file must be as it was before this run.
      std::set<long long> allowed = report.lastSaved >= 0 ? std::set<long long>{report.lastSaved} : before;
      if (report.saving >= 0) {
        allowed.insert(report.saving);
        ++outcome.midSave;
      }
      check(k, allowed);
      before = currentValues(mode, path);
      next = std::max(next, report.highest + 1);
    }
    return outcome;
  }

  // The value the file holds now (read by our own readers; the independent
  // check comes in `check`).
  std::set<long long> currentValues(const QString &mode, const QString &path)
  {
    if (mode == QLatin1String("workbook")) {
      KeHuGuanLi kh(path);
      return {kh.ws->cell(2, 2).text.mid(1).toLongLong()};
    }
    const QString first = PhraseFile::read(path).phrases.value(0);
    return {first.mid(1, first.indexOf(QStringLiteral("次")) - 1).toLongLong()};
  }

  // Temporary files the kills left beside `path`: once older than a minute
  // they are exactly what the start-up clean-up removes, and only they.
  void leftoversAreCleanedUp(const QString &path)
  {
    QStringList leftovers = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    leftovers.removeAll(QFileInfo(path).fileName());
    // A killed writer's lock is no temporary file: the next writer takes it
    // over once it is stale.
    const QString lock = QFileInfo(path).fileName() + QStringLiteral(".lock");
    const bool locked = leftovers.removeAll(lock) > 0;
    auto age = [&](int seconds) {
      for (const QString &name : leftovers) {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
      }
    };
    age(0); // a long run makes the first ones old already
    EXPECT_TRUE(removeStaleTemporaryFiles(path).isEmpty()) << "fresh ones stay: a save may be under way";
    age(120);
    QStringList kept{QFileInfo(path).fileName()};
    if (locked)
      kept << lock;
    int ours = 0;
    for (const QString &name : leftovers) {
      EXPECT_TRUE(name.startsWith(QFileInfo(path).fileName() + QLatin1Char('.'))) << name.toStdString();
      if (isTemporaryNameOf(name, QFileInfo(path).fileName()))
        ++ours;
      else
        kept << name; // a random name that reads like a word stays
    }
    EXPECT_EQ(removeStaleTemporaryFiles(path).size(), ours);
    kept.sort();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
    std::cout << leftovers.size() << " temporary files left by " << kills << " kills";
    if (!leftovers.isEmpty())
      std::cout << " (" << leftovers.join(QStringLiteral(", ")).toStdString() << ")";
    std::cout << std::endl;
  }
};

TEST_F(CrashSafetyTest, KilledWorkbookSavesLeaveTheLastOrTheNextWorkbook)
{
  const QString path = QDir(folder.path()).filePath(QStringLiteral("客户信息.xlsx"));
  const int rows = setting("VELINDE_CRASH_ROWS", 2000);
  const int columns = setting("VELINDE_CRASH_COLUMNS", 10);
  {
    KeHuGuanLi kh(path);
    for (int r = 1; r <= rows; ++r) {
      QStringList values;
      for (int c = 1; c <= columns; ++c)
        values << (r == 1 ? QStringLiteral("标签%1").arg(c) : QStringLiteral("客户%1的第%2项").arg(r).arg(c));
      kh.ws->appendRow(values);
    }
    kh.ws->assign(QStringLiteral("B2"), crashtest::workbookValue(0));
    kh.save();
  }

  QJsonArray expected;
  const Outcome outcome = killRepeatedly(QStringLiteral("workbook"), path, [&](int k, const std::set<long long> &allowed) {
    const QString copy = QDir(snapshots.path()).filePath(QStringLiteral("%1.xlsx").arg(k));
    ASSERT_TRUE(QFile::copy(path, copy));
    QJsonArray values;
    for (long long n : allowed)
      values << crashtest::workbookValue(n);
    expected << QJsonArray{copy, values};
  });

  // openpyxl opens every state the kills left and reads B2.
  const QByteArray found = runPythonCode(QStringLiteral("import json, sys, openpyxl\n"
                                                        "out = []\n"
                                                        "for path, allowed in json.loads(sys.argv[1]):\n"
                                                        "    wb = openpyxl.load_workbook(path, read_only=True)\n"
                                                        "    value = wb.active['B2'].value\n"
                                                        "    wb.close()\n"
                                                        "    if value not in allowed: out.append([path, value, allowed])\n"
                                                        "print(json.dumps(out, ensure_ascii=False))\n"),
                                         {QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact))});
  EXPECT_EQ(QJsonDocument::fromJson(found).array(), QJsonArray()) << found.toStdString();
  std::cout << kills << " kills, " << outcome.midSave << " during a save" << std::endl;
  if (kills >= 10) {
    EXPECT_GT(outcome.midSave, 0) << "no kill landed during a save";
  }
  leftoversAreCleanedUp(path);
}

TEST_F(CrashSafetyTest, KilledPhraseSavesLeaveTheLastOrTheNextPhrases)
{
  const QString path = QDir(folder.path()).filePath(QStringLiteral("快捷语.txt"));
  PhraseFile().write(path, crashtest::phraseText(0)); // GB18030, as a new file is

  const Outcome outcome = killRepeatedly(QStringLiteral("phrases"), path, [&](int k, const std::set<long long> &allowed) {
    const PhraseFile file = PhraseFile::read(path);
    EXPECT_EQ(file.encoding, PhraseFile::Encoding::Gb18030) << "after kill " << k;
    const QString text = file.phrases.join(QStringLiteral("\r\n"));
    bool match = false;
    for (long long n : allowed)
      match = match || text == crashtest::phraseText(n);
    EXPECT_TRUE(match) << "after kill " << k << " the file holds " << file.phrases.value(0).toStdString();
  });
  std::cout << kills << " kills, " << outcome.midSave << " during a save" << std::endl;
  if (kills >= 10) {
    EXPECT_GT(outcome.midSave, 0) << "no kill landed during a save";
  }
  leftoversAreCleanedUp(path);
}

} // namespace
