// The clean-up of what interrupted saves leave beside a file: only our own
// temporary files, and only those too old to be a save in progress.
#include "codes/support/atomicfile.h"
#include "tests/harness/testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");

TEST(StaleTemporaryFiles, OnlyOurOwnOldOnesGo)
{
  WorkingFolder folder;
  writeFile(kWorkbook, "the workbook");
  struct Case
  {
    const char *name;
    int ageSeconds;
    bool removed;
  };
  const Case cases[] = {
      {"客户信息.xlsx.aBcDeF", 120, true},
      {"客户信息.xlsx.Xy12zQ", 86400 * 30, true},
      {"客户信息.xlsx.fresh1", 0, false},    // another panel may be saving
      {"客户信息.xlsx.abcde", 120, false},   // five characters
      {"客户信息.xlsx.abcdefg", 120, false}, // seven
      {"客户信息.xlsx.abc-ef", 120, false},
      // Copies a person named: a word or a date, never a random draw's mix.
      {"客户信息.xlsx.backup", 120, false},
      {"客户信息.xlsx.Backup", 120, false},
      {"客户信息.xlsx.BACKUP", 120, false},
      {"客户信息.xlsx.202412", 120, false},
      {"客户信息.xlsx", 120, false},
      {"客户信息.xlsx.", 120, false},
      {"客户信息.xlsxabcdefg", 120, false},
      {"其他信息.xlsx.aBcDeF", 120, false}, // another file's
      {"客户信息.xls.aBcDeF", 120, false},
      {"快捷语.txt.aBcDeF", 120, false}, // the phrase file's: not asked for here
  };
  for (const Case &c : cases)
    if (QString::fromUtf8(c.name) != QStringLiteral("客户信息.xlsx"))
      writeAged(QStringLiteral("datas/") + QString::fromUtf8(c.name), c.ageSeconds);
  QDir().mkpath(QStringLiteral("datas/客户信息.xlsx.dirABC")); // a folder is never removed
  QFile::link(QDir::current().absoluteFilePath(kWorkbook), QStringLiteral("datas/客户信息.xlsx.linkAB"));

  QStringList expected;
  for (const Case &c : cases)
    if (c.removed)
      expected << QStringLiteral("datas/") + QString::fromUtf8(c.name);
  QStringList removed = removeStaleTemporaryFiles(kWorkbook);
  removed.sort();
  expected.sort();
  EXPECT_EQ(removed, expected);
  for (const Case &c : cases)
    EXPECT_EQ(QFile::exists(QStringLiteral("datas/") + QString::fromUtf8(c.name)),
              !c.removed || QString::fromUtf8(c.name) == QStringLiteral("客户信息.xlsx"))
        << c.name;
  EXPECT_TRUE(QFileInfo(QStringLiteral("datas/客户信息.xlsx.dirABC")).isDir());
  EXPECT_TRUE(QFileInfo(QStringLiteral("datas/客户信息.xlsx.linkAB")).isSymLink());
  EXPECT_EQ(readFile(kWorkbook), "the workbook");
}

TEST(StaleTemporaryFiles, ThePatternIsTheOneSavesUse)
{
  WorkingFolder folder;
  writeFile(kWorkbook, "the workbook");
  QSaveFile save(kWorkbook);
  ASSERT_TRUE(save.open(QIODevice::WriteOnly));
  save.write("half a workbook");
  save.flush();
  QStringList temporary = filesIn(QStringLiteral("datas"));
  temporary.removeAll(QStringLiteral("客户信息.xlsx"));
  // Where the file system can, Linux writes the save to a file without a name
  // (O_TMPFILE), which a crash cannot leave behind. Elsewhere (Windows, file
  // systems without it) the name comes from this template.
  ASSERT_LE(temporary.size(), 1) << "a save in progress has one temporary file";
  // About one random name in twenty reads like a word and would stay; draw
  // again until it does not.
  std::unique_ptr<QTemporaryFile> named;
  while (temporary.isEmpty() || !isTemporaryNameOf(temporary.first(), QStringLiteral("客户信息.xlsx"))) {
    named = std::make_unique<QTemporaryFile>(kWorkbook + QStringLiteral(".XXXXXX"));
    ASSERT_TRUE(named->open());
    temporary = QStringList{QFileInfo(named->fileName()).fileName()};
  }
  EXPECT_TRUE(removeStaleTemporaryFiles(kWorkbook).isEmpty()) << "a save in progress is left alone";
  QFile aged(QStringLiteral("datas/") + temporary.first());
  ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
  ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
  EXPECT_EQ(removeStaleTemporaryFiles(kWorkbook), QStringList{QStringLiteral("datas/") + temporary.first()});
  save.cancelWriting();
}

} // namespace
