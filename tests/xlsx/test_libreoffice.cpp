// LibreOffice as a second, independent spreadsheet program: its own xlsx
// writer produces a workbook we must read right, and its reader must take
// what we save from it.
#include "tests/harness/testutil.h"
#include "codes/xlsxCaoZuo.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace testutil;
using Kind = CellValue::Kind;

namespace {

// Each test works inside its own temporary directory, which goes away with the fixture object.
// When no soffice executable is on the path, the skip in SetUp keeps the test body from running at
// all, so a machine without LibreOffice reports a skip and not a failure.
class LibreOfficeTest : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QString soffice;

  void SetUp() override
  {
    soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
      GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }

  // LibreOffice converts `input` into `filter`'s format in `outdir`.
  void convert(const QString &input, const QString &filter, const QString &outdir)
  {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.filePath("home")); // a profile of its own
    process.setProcessEnvironment(environment);
    // The result keeps the input's base name and takes the extension of the new format, so
    // source.xlsx becomes source.csv in outdir. An xlsx to xlsx conversion therefore needs an
    // outdir other than the input's own directory.
    process.start(soffice, {"--headless", "--norestore", "--convert-to", filter, "--outdir", outdir, input});
    // ASSERT macros return from the enclosing function without a value, so convert has to stay
    // void.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  }
};

// Rows of fields from CSV text, quoted fields (with line breaks) included.
QList<QStringList> parseCsv(const QString &text)
{
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      // A doubled quote inside a quoted field stands for one quote character: "a""b" gives a"b.
      // The extra increment skips the second quote, which would otherwise end the field.
      if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row << field;
      field.clear();
    } else if (c == '\n') {
      // The last field has no comma after it, so the line break must add it before the row is
      // stored.
      rows << (row << field);
      row.clear();
      field.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  // Text that ends in a line break leaves both field and row empty here, so no empty extra row
  // appears; a last line without a break is still kept.
  if (!field.isEmpty() || !row.isEmpty())
    rows << (row << field);
  return rows;
}

} // namespace

TEST_F(LibreOfficeTest, ReadsWhatLibreOfficeWritesAndLibreOfficeReadsWhatWeSave)
{
  runPythonCode(QStringLiteral("import sys, datetime, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nws.title = '客户'\n"
                               "ws.append(['微信', '姓', '金额', '日期', '公式', '备注'])\n"
                               "ws.append(['张三', '张', 1.5, datetime.datetime(2024, 1, 2, 3, 4, 5), '=C2*2', '  两边空格 '])\n"
                               "ws.append(['李四', '李', 42, datetime.date(2023, 12, 31), '=LEN(A3)', '第一行\\n第二行'])\n"
                               "ws['D3'].number_format = 'yyyy\"年\"m\"月\"d\"日\"'\n"
                               "wb.save(sys.argv[1])\n"),
                {dir.filePath("source.xlsx")});
  // Written again by LibreOffice's own xlsx writer: shared strings, its styles.
  QDir().mkpath(dir.filePath("libreoffice"));
  convert(dir.filePath("source.xlsx"), "xlsx:Calc MS Excel 2007 XML", dir.filePath("libreoffice"));
  const QString workbook = dir.filePath("libreoffice/source.xlsx");

  {
    // The inner block destroys kh before LibreOffice opens the same file again.
    KeHuGuanLi kh(workbook);
    ASSERT_TRUE(kh.isReadable()) << kh.readError().toStdString();
    EXPECT_EQ(kh.getLabel(), (QStringList{"微信", "姓", "金额", "日期", "公式", "备注"}));
    EXPECT_EQ(kh.getRow(), 3);
    // Formula cells are expected as their source text, not their computed result, and a date
    // without a time reads as midnight.
    const std::vector<std::pair<const char *, CellValue>> expected = {
        {"A2", {Kind::Text, "张三"}},
        {"C2", {Kind::Number, "1.5"}},
        {"D2", {Kind::Date, "2024-01-02 03:04:05"}},
        {"E2", {Kind::Formula, "=C2*2"}},
        {"F2", {Kind::Text, "  两边空格 "}},
        {"C3", {Kind::Number, "42"}},
        {"D3", {Kind::Date, "2023-12-31 00:00:00"}},
        {"E3", {Kind::Formula, "=LEN(A3)"}},
        {"F3", {Kind::Text, "第一行\n第二行"}},
    };
    for (const auto &[ref, value] : expected) {
      int row = 0, column = 0;
      ASSERT_TRUE(xlsx::parseAddress(ref, std::strlen(ref), row, column));
      EXPECT_EQ(kh.ws->cell(row, column), value) << ref;
    }

    // Our edits, stored into LibreOffice's file.
    kh.ws->assign("B2", "张先生");
    kh.ws->assign("E3", "不再是公式");
    kh.ws->assign("AB3", "远处的列");
    kh.ws->appendRow({"王五", "王", "=1+2"});
    kh.save();
  }

  QDir().mkpath(dir.filePath("csv"));
  // The filter options have to produce comma-separated, double-quoted UTF-8, since parseCsv and
  // fromUtf8 take that for granted.
  convert(workbook, "csv:Text - txt - csv (StarCalc):44,34,76", dir.filePath("csv"));
  const QList<QStringList> rows = parseCsv(QString::fromUtf8(readFile(dir.filePath("csv/source.csv"))));
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[1].mid(0, 3), (QStringList{"张三", "张先生", "1.5"}));
  EXPECT_EQ(rows[1][5], "  两边空格 ");
  EXPECT_EQ(rows[2][4], "不再是公式");
  EXPECT_EQ(rows[2][5], "第一行\n第二行");
  // Column AB is number 1 * 26 + 2 = 28, so its field has index 27; the size is asserted first to
  // keep that index in range.
  ASSERT_EQ(rows[2].size(), 28);
  EXPECT_EQ(rows[2][27], "远处的列");
  EXPECT_EQ(rows[3].mid(0, 3), (QStringList{"王五", "王", "3"})) << "our new formula, computed by LibreOffice";
}
