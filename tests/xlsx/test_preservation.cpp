// An edit and a save rewrite the active sheet only, and within it only the
// cells they touch; every other part of a rich workbook stays byte for byte.
#include "tests/harness/testutil.h"
#include "codes/xlsxCaoZuo.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// The one package part that a plain cell edit may change.
const QString kSheet = QStringLiteral("xl/worksheets/sheet1.xml");

// compare_packages.py's verdict; its findings come back as the failure text.
::testing::AssertionResult packagesMatch(const QStringList &arguments)
{
  QProcess process;
  process.start(QStringLiteral(VELINDE_PYTHON), QStringList{QStringLiteral(VELINDE_FIXTURES "/compare_packages.py")} + arguments);
  process.waitForFinished(60000);
  // Both checks are needed: a crashed script has no meaningful exit code, so only a normal exit
  // with code 0 counts as a match.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << process.readAllStandardError().toStdString();
}

// Each test edits a copy and keeps the generated workbook untouched beside it, so the two packages
// can be compared after the save.
class PreservationTest : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QString original() const { return dir.filePath(QStringLiteral("original.xlsx")); }
  QString edited() const { return dir.filePath(QStringLiteral("datas/客户信息.xlsx")); }
  void SetUp() override
  {
    // QFile::copy does not create directories, so datas has to exist before the copy below.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("datas")));
    runPython(QStringLiteral("make_preservation.py"), {original()});
    ASSERT_TRUE(QFile::copy(original(), edited()));
  }
  // Maps a cell address to an array with the type at index 0 and the value at index 1. Each call
  // runs dump.py on the file as it is on disk, so call it after save.
  QJsonObject cells() const
  {
    return QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {edited()})).object().value("cells").toObject();
  }
};

} // namespace

TEST_F(PreservationTest, EditsRewriteOnlyTheCellsTheyTouch)
{
  {
    KeHuGuanLi kh(edited());
    ASSERT_TRUE(kh.isReadable()) << kh.readError().toStdString();
    // Opening alone must not mark the workbook as modified, or the comparison below would also see
    // changes that no edit here made.
    EXPECT_FALSE(kh.wb->isModified()) << "the fixture is already frozen at B2";
    kh.ws->assign(QStringLiteral("E3"), QStringLiteral("改过的留言#红色")); // styled, shared-string cell
    kh.ws->assign(QStringLiteral("E9"), QStringLiteral("原来是空的"));      // a cell that did not exist
    kh.ws->assign(QStringLiteral("F4"), QStringLiteral("13900000000"));     // a number becomes text
    kh.ws->appendRow({QStringLiteral("新客户"), QStringLiteral("王")});
    kh.ws->assign(QStringLiteral("AB12"), QStringLiteral("远处的列"));
    kh.save();
  }
  // The cell list names every address assigned above plus A12 and B12, which the appended row
  // fills; AB12 then extends that same row. A new edit in this test needs its address added here.
  EXPECT_TRUE(packagesMatch({original(), edited(), "--changed", kSheet, "--cells", kSheet, "E3,E9,F4,A12,B12,AB12"}));

  const QJsonObject c = cells();
  EXPECT_EQ(c.value("E3").toArray().at(1).toString(), "改过的留言#红色");
  EXPECT_EQ(c.value("E9").toArray().at(1).toString(), "原来是空的");
  // The type is checked, not just the value: digits assigned as a string must be stored as text
  // and not turn back into a number.
  EXPECT_EQ(c.value("F4").toArray().at(0).toString(), "s");
  EXPECT_EQ(c.value("A12").toArray().at(1).toString(), "新客户");
  EXPECT_EQ(c.value("AB12").toArray().at(1).toString(), "远处的列");

  // A rewritten cell keeps its style.
  const QByteArray styles = runPythonCode(
      QStringLiteral("import sys, openpyxl\n"
                     "a = openpyxl.load_workbook(sys.argv[1]).active\nb = openpyxl.load_workbook(sys.argv[2]).active\n"
                     "print(all(a[r].style_id == b[r].style_id for r in ('E3', 'F4', 'A2', 'J2')))\n"),
      {original(), edited()});
  // E3 and F4 were rewritten, while A2 and J2 were left alone and serve as a control. The trim
  // removes the line break that print adds.
  EXPECT_EQ(styles.trimmed(), "True");
}

TEST_F(PreservationTest, FormulaBecomingTextDropsTheCalculationChain)
{
  {
    KeHuGuanLi kh(edited());
    kh.ws->assign(QStringLiteral("K2"), QStringLiteral("不再计算"));
    kh.save();
  }
  // With its formula gone, K2 no longer belongs in the calculation chain. Dropping that part also
  // means editing the content types and the workbook relationships, so those two are allowed to
  // change here as well.
  EXPECT_TRUE(packagesMatch({original(), edited(), "--changed", kSheet, "--changed", "[Content_Types].xml", "--changed",
                             "xl/_rels/workbook.xml.rels", "--removed", "xl/calcChain.xml", "--cells", kSheet, "K2"}));
  const QByteArray leftovers = runPythonCode(
      QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                     "print(sum(z.read(n).count(b'calcChain') for n in ('[Content_Types].xml', 'xl/_rels/workbook.xml.rels')))\n"),
      {edited()});
  EXPECT_EQ(leftovers.trimmed(), "0") << "no content type or relationship is left pointing at the chain";
  EXPECT_EQ(cells().value("K2").toArray().at(1).toString(), "不再计算");
}

TEST_F(PreservationTest, ChangingTextOrAFormulaForAnotherKeepsTheCalculationChain)
{
  {
    KeHuGuanLi kh(edited());
    // K2 stays a formula and only its expression changes, so the chain's entry for it remains
    // valid and the sheet is the only part that may differ.
    kh.ws->assign(QStringLiteral("K2"), QStringLiteral("=LEN(E3)"));
    kh.ws->assign(QStringLiteral("B2"), QStringLiteral("李"));
    kh.save();
  }
  EXPECT_TRUE(packagesMatch({original(), edited(), "--changed", kSheet, "--cells", kSheet, "K2,B2"}));
  EXPECT_EQ(cells().value("K2").toArray().at(1).toString(), "=LEN(E3)");
}

TEST_F(PreservationTest, OpeningAndSavingWithoutAnEditWritesNothing)
{
  const QByteArray before = readFile(edited());
  {
    KeHuGuanLi kh(edited());
    // Assigning A3 the text it already holds must not count as an edit.
    kh.ws->assign(QStringLiteral("A3"), kh.ws->cell(3, 1).text);
    kh.save();
  }
  // This compares the raw file, which is stricter than comparing parts: even a repacked archive
  // with equal contents could differ in its bytes.
  EXPECT_EQ(readFile(edited()), before);
}
