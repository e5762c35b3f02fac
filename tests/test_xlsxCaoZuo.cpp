// The customer workbook on real files: fixtures that openpyxl writes or that a
// script builds by hand, and openpyxl again as an independent reader of what
// we save.
#include "tests/harness/testutil.h"
#include "codes/xlsxCaoZuo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <random>
#include <gtest/gtest.h>

using namespace testutil;
using Kind = CellValue::Kind;

namespace {

// Writes a workbook with openpyxl; `body` works on `wb` and `ws` (the active
// sheet) and the file is saved to sys.argv[1].
void makeWorkbook(const QString &path, const QString &body)
{
  runPythonCode(QStringLiteral("import sys, datetime, openpyxl\n"
                               "from openpyxl.styles import PatternFill\n"
                               "wb = openpyxl.Workbook()\nws = wb.active\n") +
                    body + QStringLiteral("\nwb.save(sys.argv[1])\n"),
                {path});
}

// What openpyxl reads from the active sheet.
QJsonObject openpyxlView(const QString &path)
{
  return QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {path})).object();
}

QJsonObject cellsSeenByOpenpyxl(const QString &path)
{
  return openpyxlView(path).value(QStringLiteral("cells")).toObject();
}

QString cellType(const QJsonObject &cells, const char *ref)
{
  return cells.value(QLatin1String(ref)).toArray().at(0).toString();
}

QString cellValue(const QJsonObject &cells, const char *ref)
{
  return cells.value(QLatin1String(ref)).toArray().at(1).toString();
}

class WorkbookTest : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("datas/客户信息.xlsx")); }
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("datas")));
  }
};

} // namespace

TEST_F(WorkbookTest, SixLabelsAndFortyCustomersGiveTheirExtent)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓','名','职位','留言','手机号'])\n"
                                      "for i in range(40): ws.append([f'客户{i}', '王', i, None, '', 138000 + i])"));
  KeHuGuanLi kh(path());
  ASSERT_TRUE(kh.isReadable()) << kh.readError().toStdString();
  EXPECT_EQ(kh.getLabel(), (QStringList{"微信", "姓", "名", "职位", "留言", "手机号"}));
  EXPECT_EQ(kh.getRow(), 41);
  EXPECT_EQ(kh.getColumn(), 6);
  EXPECT_EQ(kh.ws->cell(41, 1), (CellValue{Kind::Text, "客户39"}));
  EXPECT_EQ(kh.ws->cell(41, 3), (CellValue{Kind::Number, "39"}));
}

TEST_F(WorkbookTest, LabelsThatAreNotTextReadAsEmpty)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信', 7, None, datetime.datetime(2024,1,2), '=A1', '留言'])"));
  KeHuGuanLi kh(path());
  EXPECT_EQ(kh.getLabel(), (QStringList{"微信", "", "", "", "", "留言"}));
}

TEST_F(WorkbookTest, FormattingOnlyCellsCountInTheExtent)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓'])\n"
                                      "ws['H50'].fill = PatternFill('solid', fgColor='FFFF00')"));
  KeHuGuanLi kh(path());
  EXPECT_EQ(kh.getRow(), 50);
  EXPECT_EQ(kh.getColumn(), 8);
  EXPECT_EQ(kh.getLabel().size(), 8);
  EXPECT_EQ(kh.ws->cell(50, 8).kind, Kind::Empty);
}

TEST_F(WorkbookTest, MissingFileGivesAnEmptyWorkbookStoredAtTheFirstSave)
{
  const QString nested = dir.filePath(QStringLiteral("fresh/datas/客户信息.xlsx"));
  KeHuGuanLi kh(nested);
  EXPECT_TRUE(kh.isReadable());
  EXPECT_TRUE(QFileInfo(QFileInfo(nested).path()).isDir()) << "the data folder is created";
  EXPECT_FALSE(QFileInfo::exists(nested));
  EXPECT_TRUE(kh.getLabel().isEmpty());
  EXPECT_EQ(kh.getRow(), 1);
  EXPECT_EQ(kh.getColumn(), 1);

  kh.ws->appendRow({QStringLiteral("张三")});
  EXPECT_EQ(kh.getRow(), 1) << "the first row appended to an empty sheet is row 1";
  kh.ws->appendRow({QStringLiteral("李四"), QStringLiteral("备注")});
  EXPECT_EQ(kh.getRow(), 2);
  kh.save();

  const QJsonObject view = openpyxlView(nested);
  EXPECT_EQ(view.value("freeze").toString(), "B2");
  const QJsonObject cells = view.value("cells").toObject();
  EXPECT_EQ(cellValue(cells, "A1"), "张三");
  EXPECT_EQ(cellValue(cells, "A2"), "李四");
  EXPECT_EQ(cellValue(cells, "B2"), "备注");
}

TEST_F(WorkbookTest, ASheetAddedBesideTheActiveOneIsStoredAndReadBackByName)
{
  // One made by openpyxl, which binds the relationships' prefix on each sheet
  // rather than on the workbook, and one made here.
  makeWorkbook(path(), QStringLiteral("ws.title = '客户'\nws.append(['微信'])\nwb.create_sheet('Other')"));
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh);
    std::unique_ptr<xlsx::Workbook> wb = fresh ? xlsx::Workbook::createEmpty() : std::make_unique<xlsx::Workbook>(readFile(path()));
    for (const QString &bad : {QString(), QStringLiteral("a/b"), QStringLiteral("[x]"), QString(32, QLatin1Char('x')),
                               QStringLiteral("'quoted'"), fresh ? QStringLiteral("sheet1") : QStringLiteral("other")})
      EXPECT_THROW(wb->addSheet(bad), WorkbookError) << bad.toStdString();
    xlsx::Worksheet &added = wb->addSheet(QStringLiteral("超长内容"));
    added.assign(1, 1, QStringLiteral("单元格"), WriteMode::PlainText);
    added.assign(2, 2, QStringLiteral("=整段"), WriteMode::PlainText);
    wb->activeSheet().assign(2, 1, QStringLiteral("张三"), WriteMode::PlainText);
    const QString file = dir.filePath(fresh ? QStringLiteral("fresh.xlsx") : QStringLiteral("read.xlsx"));
    writeFile(file, wb->toBytes());

    const QJsonObject view = openpyxlView(file);
    EXPECT_EQ(view.value("sheets").toArray().last().toString(), "超长内容");
    EXPECT_EQ(cellValue(view.value("cells").toObject(), "A2"), "张三") << "the first sheet stays the active one";
    const QJsonObject other =
        QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {"--sheet", "超长内容", file})).object().value("cells").toObject();
    EXPECT_EQ(other.value("B2").toArray(), QJsonArray({"s", "=整段"}));

    xlsx::Workbook reread(readFile(file));
    EXPECT_EQ(reread.activeSheet().cell(2, 1), (CellValue{Kind::Text, "张三"}));
    EXPECT_EQ(reread.sheetNamed(QStringLiteral("没有这张表")), nullptr);
    xlsx::Worksheet *found = reread.sheetNamed(QStringLiteral("超长内容"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->cell(2, 2), (CellValue{Kind::Text, "=整段"}));
    EXPECT_EQ(found->cell(1, 1), (CellValue{Kind::Text, "单元格"}));
  }
}

TEST_F(WorkbookTest, SaveWithoutEditStoresFrozenPanesAtB2)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓'])\nws.freeze_panes = 'C3'"));
  {
    KeHuGuanLi kh(path());
    kh.save();
  }
  EXPECT_EQ(openpyxlView(path()).value("freeze").toString(), "B2");

  // Already frozen at B2: nothing to store, so the file is not rewritten.
  const QByteArray before = readFile(path());
  const QDateTime modified = QFileInfo(path()).lastModified();
  KeHuGuanLi again(path());
  EXPECT_FALSE(again.wb->isModified());
  again.save();
  EXPECT_EQ(readFile(path()), before);
  EXPECT_EQ(QFileInfo(path()).lastModified(), modified);
}

TEST_F(WorkbookTest, WriteRulesDecideHowTextIsStored)
{
  struct Case
  {
    const char *ref;
    QString input;
    Kind kind;          // as we read it back
    QString text;       // as we read it back
    const char *pyType; // as openpyxl reads it
  };
  // openpyxl leaves "_xHHHH_" escapes in inline strings undecoded, unlike
  // Excel, so it is not asked about the literal "_x0041_" (K2).
  const QString longText = QString(40000, QLatin1Char('x'));
  const QString emojiAtCut = QString(32766, QLatin1Char('y')) + QStringLiteral("😀");
  const std::vector<Case> cases = {
      {"B2", "=SUM(C2:D2)", Kind::Formula, "=SUM(C2:D2)", "f"},
      {"C2", "=", Kind::Text, "=", "s"},
      {"D2", "#N/A", Kind::Error, "#N/A", "e"},
      {"E2", "#DIV/0!", Kind::Error, "#DIV/0!", "e"},
      {"F2", "#n/a", Kind::Text, "#n/a", "s"},
      {"G2", "42", Kind::Text, "42", "s"},
      {"H2", longText, Kind::Text, longText.left(32767), "s"},
      {"I2", emojiAtCut, Kind::Text, emojiAtCut.left(32766), "s"},
      {"J2", "  两边有空格 ", Kind::Text, "  两边有空格 ", "s"},
      {"K2", "_x0041_ stays literal", Kind::Text, "_x0041_ stays literal", nullptr},
      {"L2", "第一行\r\n第二行", Kind::Text, "第一行\r\n第二行", "s"},
      {"M2", "<b>&amp;\"'", Kind::Text, "<b>&amp;\"'", "s"},
      {"N2", "", Kind::Text, "", nullptr},
      {"O2", "😀 emoji", Kind::Text, "😀 emoji", "s"},
  };
  makeWorkbook(path(), QStringLiteral("ws.append(['微信'])"));
  {
    KeHuGuanLi kh(path());
    for (const Case &c : cases)
      kh.ws->assign(QString::fromLatin1(c.ref), c.input);
    kh.save();
  }
  KeHuGuanLi reread(path());
  const QJsonObject cells = cellsSeenByOpenpyxl(path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref);
    int row = 0, column = 0;
    ASSERT_TRUE(xlsx::parseAddress(c.ref, std::strlen(c.ref), row, column));
    EXPECT_EQ(reread.ws->cell(row, column), (CellValue{c.kind, c.text}));
    if (c.pyType) {
      EXPECT_EQ(cellType(cells, c.ref), QLatin1String(c.pyType));
      if (c.kind != Kind::Text || !c.text.contains(QLatin1Char('\r'))) {
        EXPECT_EQ(cellValue(cells, c.ref), c.text);
      }
    }
  }
}

TEST_F(WorkbookTest, PlainTextModeStoresFormulasAndErrorCodesAsText)
{
  KeHuGuanLi kh(path());
  kh.ws->assign(QStringLiteral("A2"), QStringLiteral("=HYPERLINK(\"x\")"), WriteMode::PlainText);
  kh.ws->appendRow({QStringLiteral("#REF!")}, WriteMode::PlainText);
  EXPECT_EQ(kh.ws->cell(2, 1), (CellValue{Kind::Text, "=HYPERLINK(\"x\")"}));
  EXPECT_EQ(kh.ws->cell(3, 1), (CellValue{Kind::Text, "#REF!"}));
}

TEST_F(WorkbookTest, CharactersXmlCannotCarryAreStoredAsEscapesThatReadBack)
{
  const std::vector<QString> values = {
      QStringLiteral("a\x01"
                     "b"),
      QStringLiteral("\x0b"),
      QStringLiteral("esc \x1b[31m red \x7f del"),
      QString(QChar(0xFFFF)) + QString(QChar(0xFFFE)),
      QStringLiteral("_x0041_ and _x001B_ literal, \x1f"),
      QStringLiteral(" \r\x02 lead and trail \x03"),
      QStringLiteral("😀\x04"),
  };
  makeWorkbook(path(), QStringLiteral("ws.append(['微信'])"));
  {
    KeHuGuanLi kh(path());
    for (size_t i = 0; i < values.size(); ++i)
      kh.ws->assign(2, static_cast<int>(i) + 1, values[i], WriteMode::PlainText);
    kh.save();
  }
  KeHuGuanLi reread(path());
  const QJsonObject cells = QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {QStringLiteral("--decoded"), path()}))
                                .object()
                                .value(QStringLiteral("cells"))
                                .toObject();
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reread.ws->cell(2, static_cast<int>(i) + 1), (CellValue{Kind::Text, values[i]}));
    const QJsonArray seen = cells.value(xlsx::columnLetters(static_cast<int>(i) + 1) + QStringLiteral("2")).toArray();
    EXPECT_EQ(seen.at(0).toString(), "s");
    EXPECT_EQ(seen.at(1).toString(), values[i]) << "as Excel reads it";
  }
}

TEST_F(WorkbookTest, HalfACharacterAndAFormulaWithAControlCharacterCannotBeAssigned)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信', '旧值'])"));
  KeHuGuanLi kh(path());
  const struct
  {
    QString value;
    WriteMode mode;
  } cases[] = {
      {QString(QChar(0xD800)) + QStringLiteral("x"), WriteMode::PlainText},
      {QStringLiteral("x") + QString(QChar(0xDC00)), WriteMode::Rules},
      {QStringLiteral("=A1&\"\x01\""), WriteMode::Rules},
  };
  for (const auto &c : cases) {
    EXPECT_THROW(kh.ws->assign(QStringLiteral("B1"), c.value, c.mode), WorkbookError);
    EXPECT_THROW(kh.ws->assign(QStringLiteral("C9"), c.value, c.mode), WorkbookError);
  }
  EXPECT_EQ(kh.ws->cell(1, 2), (CellValue{Kind::Text, "旧值"}));
  EXPECT_EQ(kh.getRow(), 1) << "a failed assignment adds no cell";
  EXPECT_EQ(kh.getColumn(), 2);
  EXPECT_NO_THROW(kh.ws->assign(QStringLiteral("B1"), QStringLiteral("=A1&\"\x01\""), WriteMode::PlainText));
  EXPECT_EQ(kh.ws->cell(1, 2), (CellValue{Kind::Text, QStringLiteral("=A1&\"\x01\"")}));
}

TEST_F(WorkbookTest, AddressesBeyondZUseTwoLetters)
{
  EXPECT_EQ(xlsx::columnLetters(1), "A");
  EXPECT_EQ(xlsx::columnLetters(26), "Z");
  EXPECT_EQ(xlsx::columnLetters(27), "AA");
  EXPECT_EQ(xlsx::columnLetters(28), "AB");
  EXPECT_EQ(xlsx::columnLetters(702), "ZZ");
  EXPECT_EQ(xlsx::columnLetters(703), "AAA");
  EXPECT_EQ(xlsx::columnLetters(16384), "XFD");

  KeHuGuanLi kh(path());
  for (const char *bad : {"A0", "XFE1", "1A", "A", "$A$1", "A1048577", "AB7x", ""})
    EXPECT_THROW(kh.ws->assign(QString::fromLatin1(bad), QStringLiteral("x")), WorkbookError) << bad;
  kh.ws->assign(QStringLiteral("AA7"), QStringLiteral("第27列"));
  kh.ws->assign(QStringLiteral("AB7"), QStringLiteral("第28列"));
  kh.ws->assign(QStringLiteral("Z7"), QStringLiteral("第26列"));
  EXPECT_EQ(kh.getColumn(), 28);
  kh.save();
  const QJsonObject cells = cellsSeenByOpenpyxl(path());
  EXPECT_EQ(cellValue(cells, "Z7"), "第26列");
  EXPECT_EQ(cellValue(cells, "AA7"), "第27列");
  EXPECT_EQ(cellValue(cells, "AB7"), "第28列");
}

TEST_F(WorkbookTest, AssigningTheValueACellHoldsChangesNothing)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓'])\nws.append(['张三', '=LEN(A2)', '#N/A'])\n"
                                      "ws.freeze_panes = 'B2'"));
  KeHuGuanLi kh(path());
  ASSERT_FALSE(kh.wb->isModified());
  kh.ws->assign(QStringLiteral("A2"), QStringLiteral("张三"));
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("=LEN(A2)"));
  kh.ws->assign(QStringLiteral("C2"), QStringLiteral("#N/A"));
  EXPECT_FALSE(kh.wb->isModified());
  kh.ws->assign(QStringLiteral("D2"), QString());
  EXPECT_TRUE(kh.wb->isModified()) << "an empty cell given empty text now holds text";
}

TEST_F(WorkbookTest, NumberBecomesTextWhenWrittenBack)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','手机号','日期'])\n"
                                      "ws.append(['张三', 13800138000, datetime.datetime(2024,1,2,3,4,5)])"));
  {
    KeHuGuanLi kh(path());
    EXPECT_EQ(kh.ws->cell(2, 2), (CellValue{Kind::Number, "13800138000"}));
    EXPECT_EQ(kh.ws->cell(2, 3), (CellValue{Kind::Date, "2024-01-02 03:04:05"}));
    kh.ws->assign(QStringLiteral("B2"), kh.ws->cell(2, 2).text);
    kh.ws->assign(QStringLiteral("C2"), kh.ws->cell(2, 3).text);
    kh.save();
  }
  const QJsonObject cells = cellsSeenByOpenpyxl(path());
  EXPECT_EQ(cellType(cells, "B2"), "s");
  EXPECT_EQ(cellValue(cells, "B2"), "13800138000");
  EXPECT_EQ(cellType(cells, "C2"), "s");
  EXPECT_EQ(cellValue(cells, "C2"), "2024-01-02 03:04:05");
}

TEST_F(WorkbookTest, TextFormsOfEveryKindOfCell)
{
  for (const QStringList &variant : {QStringList{}, QStringList{"--prefix"}, QStringList{"--date1904"}}) {
    SCOPED_TRACE(variant.join(' ').toStdString());
    runPython(QStringLiteral("make_cells.py"), QStringList{path()} + variant);
    QStringList expectArgs{QStringLiteral("--expected")};
    if (variant.contains("--date1904"))
      expectArgs << QStringLiteral("--date1904");
    const QJsonObject expected = QJsonDocument::fromJson(runPython(QStringLiteral("make_cells.py"), expectArgs)).object();
    KeHuGuanLi kh(path());
    ASSERT_TRUE(kh.isReadable()) << kh.readError().toStdString();
    EXPECT_EQ(kh.getRow(), expected.value("maxRow").toInt());
    EXPECT_EQ(kh.getColumn(), expected.value("maxColumn").toInt());
    int seen = 0;
    for (int row = 1; row <= kh.getRow(); ++row) {
      const std::vector<CellValue> values = kh.ws->rowValues(row);
      for (int column = 1; column <= kh.getColumn(); ++column) {
        const QString ref = xlsx::columnLetters(column) + QString::number(row);
        const QString text = values[static_cast<size_t>(column - 1)].text;
        EXPECT_EQ(text, expected.value(ref).toString()) << ref.toStdString();
        seen += expected.contains(ref) ? 1 : 0;
      }
    }
    EXPECT_EQ(seen, expected.size() - 2) << "every expected cell lies within the extent";
  }
}

TEST_F(WorkbookTest, OverwritingASharedFormulaAnchorKeepsTheOthersFormulas)
{
  // make_cells.py: A4 anchors a shared group over A4:C5.
  runPython(QStringLiteral("make_cells.py"), {path()});
  const QJsonObject expected = QJsonDocument::fromJson(runPython(QStringLiteral("make_cells.py"), {"--expected"})).object();
  const std::vector<const char *> dependents = {"B4", "C4", "A5", "B5", "C5"};
  {
    KeHuGuanLi kh(path());
    kh.ws->assign(QStringLiteral("A4"), QStringLiteral("不再是公式"));
    kh.save();
  }
  KeHuGuanLi reread(path());
  const QJsonObject cells = cellsSeenByOpenpyxl(path());
  EXPECT_EQ(reread.ws->cell(4, 1), (CellValue{Kind::Text, "不再是公式"}));
  for (const char *ref : dependents) {
    SCOPED_TRACE(ref);
    int row = 0, column = 0;
    ASSERT_TRUE(xlsx::parseAddress(ref, std::strlen(ref), row, column));
    EXPECT_EQ(reread.ws->cell(row, column), (CellValue{Kind::Formula, expected.value(ref).toString()}));
    EXPECT_EQ(cellValue(cells, ref), expected.value(ref).toString()) << "each member now holds its own formula";
  }
}

TEST_F(WorkbookTest, FailedSaveLeavesTheOldFileIntact)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓'])\n"
                                      "for i in range(200): ws.append([f'客户{i}', '内容' * 20])"));
  const QByteArray before = readFile(path());
  KeHuGuanLi kh(path());
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("新内容"));

  {
    const FileSizeLimit fullDisk(1024);
    EXPECT_THROW(kh.save(), WorkbookError);
  }

  EXPECT_EQ(readFile(path()), before);
  EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files), QStringList{"客户信息.xlsx"}) << "no temporary file is left";
  kh.save(); // the edit is still in memory and reaches the file once it can
  EXPECT_EQ(cellValue(cellsSeenByOpenpyxl(path()), "B2"), "新内容");
}

TEST_F(WorkbookTest, UnreadableFileIsNeverReplaced)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓'])"));
  const QByteArray good = readFile(path());
  QByteArray brokenSheet;
  {
    // A well-formed package whose sheet XML is cut short.
    runPythonCode(QStringLiteral("import sys, zipfile\n"
                                 "src = zipfile.ZipFile(sys.argv[1])\n"
                                 "out = zipfile.ZipFile(sys.argv[2], 'w')\n"
                                 "for i in src.infolist():\n"
                                 "    data = src.read(i.filename)\n"
                                 "    if i.filename == 'xl/worksheets/sheet1.xml': data = data[:len(data)//2]\n"
                                 "    out.writestr(i, data)\n"
                                 "out.close()\n"),
                  {path(), dir.filePath("broken.xlsx")});
    brokenSheet = readFile(dir.filePath("broken.xlsx"));
  }
  const std::vector<std::pair<const char *, QByteArray>> cases = {
      {"not a zip", QByteArray("这不是一个工作簿")},
      {"empty file", QByteArray()},
      {"truncated zip", good.left(good.size() / 2)},
      {"zip without a workbook", QByteArray::fromBase64("UEsDBAoAAAAAAAAAIQAAAAAAAAAAAAAAAAAFAAAAYS50eHRQSwECFAAKAAAAAAAAACEAAAAAAAAAAAAAAA"
                                                        "AABQAAAAAAAAAAAAAAAAAAAAAAYS50eHRQSwUGAAAAAAEAAQAzAAAAIwAAAAAA")},
      {"malformed sheet", brokenSheet},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    writeFile(path(), bytes);
    KeHuGuanLi kh(path());
    EXPECT_FALSE(kh.isReadable());
    EXPECT_FALSE(kh.readError().isEmpty());
    EXPECT_EQ(kh.getRow(), 1);
    EXPECT_TRUE(kh.getLabel().isEmpty());
    kh.ws->appendRow({QStringLiteral("张三")});
    EXPECT_THROW(kh.save(), WorkbookError);
    EXPECT_THROW(kh.save(), WorkbookError) << "every later save fails too";
    EXPECT_EQ(readFile(path()), bytes);
  }
}

#ifndef _WIN32
TEST_F(WorkbookTest, ACopyOfUnsavedEditsAndItsFolderAreReadableByTheUserAlone)
{
  const Umask mask(022);
  makeWorkbook(path(), QStringLiteral("ws.append(['微信', '备注'])"));
  KeHuGuanLi kh(path());
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("存不进去的留言"));
  const QString copy = kh.keepUnsaved();
  EXPECT_EQ(fileMode(copy), 0600);
  EXPECT_EQ(fileMode(kh.backupFolder()), 0700);
  EXPECT_EQ(fileMode(path()), 0644) << "the workbook itself is left as it is";
  KeHuGuanLi kept(copy);
  EXPECT_EQ(kept.ws->cell(2, 2), (CellValue{Kind::Text, "存不进去的留言"}));
}
#endif

TEST_F(WorkbookTest, FileChangedByAnotherProgramIsMergedIntoTheSave)
{
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','姓','名'])\nws.append(['张三','张','三'])"));
  KeHuGuanLi kh(path());

  // Touched but not changed: saved as usual.
  QFile touched(path());
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  touched.close();
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("我们的修改"));
  kh.save();
  EXPECT_EQ(kh.generation(), 0u);

  // Another program saves its own version in the meantime.
  runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
                               "wb.active['C2'] = '别处的修改'\nwb.save(sys.argv[1])\n"),
                {path()});
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("又一次修改"));
  kh.save();

  const QJsonObject cells = cellsSeenByOpenpyxl(path());
  EXPECT_EQ(cellValue(cells, "B2"), "又一次修改");
  EXPECT_EQ(cellValue(cells, "C2"), "别处的修改") << "both sides' work is kept";
  EXPECT_EQ(kh.generation(), 1u) << "the merged version is the one in memory now";
  EXPECT_EQ(kh.ws->cell(2, 3).text, "别处的修改");
  EXPECT_FALSE(QFileInfo::exists(kh.backupFolder())) << "nothing clashed, so no copy";
  EXPECT_EQ(QDir::cleanPath(kh.backupFolder()), QDir::cleanPath(dir.filePath("standby")));
}

TEST_F(WorkbookTest, RepeatedSavesOfALargeSheetStayWholeAndReadable)
{
  // Large enough that the sheet is compressed in several pieces, of which
  // later saves reuse the untouched ones.
  makeWorkbook(path(), QStringLiteral("ws.append(['微信','备注','数字'])\n"
                                      "for i in range(1500): ws.append([f'客户{i}', '备注' * (i % 7), i * 1.5])"));
  KeHuGuanLi kh(path());
  const std::vector<std::pair<QString, QString>> edits = {
      {"B2", "第一处"}, {"B700", "中间"}, {"C1501", "末尾"}, {"B2", "再改第一处"}, {"D900", "新的一列"}};
  for (const auto &[ref, value] : edits) {
    kh.ws->assign(ref, value);
    kh.save();
  }
  kh.ws->appendRow({QStringLiteral("新客户"), QStringLiteral("追加")});
  kh.save();

  const QByteArray report = runPythonCode(
      QStringLiteral("import sys, zipfile, openpyxl\n"
                     "z = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip())\n"
                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                     "print('|'.join(str(ws[r].value) for r in ('B2','B700','C1501','D900','A1502','B1502','A1000','C1000')))\n"),
      {path()});
  EXPECT_EQ(report, "None\n再改第一处|中间|末尾|新的一列|新客户|追加|客户998|1497\n");
}

TEST_F(WorkbookTest, EditingEveryRowKeepsTheOtherCellsOfAHandMadeSheet)
{
  // make_cells.py has rows and cells without numbers, an empty row and a
  // prefixed variant; an edit in each row rewrites each row's markup.
  for (const QStringList &variant : {QStringList{}, QStringList{"--prefix"}}) {
    SCOPED_TRACE(variant.join(' ').toStdString());
    runPython(QStringLiteral("make_cells.py"), QStringList{path()} + variant);
    QJsonObject expected = QJsonDocument::fromJson(runPython(QStringLiteral("make_cells.py"), {"--expected"})).object();
    {
      KeHuGuanLi kh(path());
      for (int row = 1; row <= 10; ++row) {
        const QString ref = QStringLiteral("AA%1").arg(row);
        kh.ws->assign(ref, QStringLiteral("第%1行").arg(row));
        expected.insert(ref, QStringLiteral("第%1行").arg(row));
      }
      kh.save();
    }
    KeHuGuanLi kh(path());
    const QJsonObject seen = cellsSeenByOpenpyxl(path());
    for (int row = 1; row <= 10; ++row) {
      for (int column = 1; column <= 27; ++column) {
        const QString ref = xlsx::columnLetters(column) + QString::number(row);
        EXPECT_EQ(kh.ws->cell(row, column).text, expected.value(ref).toString()) << ref.toStdString();
      }
      const QString ref = QStringLiteral("AA%1").arg(row);
      EXPECT_EQ(seen.value(ref).toArray().at(1).toString(), expected.value(ref).toString());
    }
    // openpyxl sees the untouched cells where they were, e.g. those of the
    // rows without numbers.
    for (const char *ref : {"B6", "C6", "F6", "A7", "C7", "D7", "A10"})
      EXPECT_TRUE(seen.contains(QLatin1String(ref))) << ref;
  }
}

TEST_F(WorkbookTest, DamagedPartsNeverCrashTheWorkbook)
{
  // Random damage to the small parts around the sheet (the workbook, its
  // relationships, styles and shared strings): opening either reads the
  // workbook or reports it unreadable; reading and saving fail, if at all,
  // with WorkbookError.
  runPython(QStringLiteral("make_cells.py"), {path()});
  const QByteArray pristine = readFile(path());
  const std::vector<std::string> parts = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml",
                                          "_rels/.rels",     "[Content_Types].xml"};
  std::mt19937 random(7);
  int readable = 0;
  for (int round = 0; round < 400; ++round) {
    xlsx::Package package(pristine);
    const std::string &part = parts[random() % parts.size()];
    QByteArray xml = package.read(part);
    for (int d = 1 + static_cast<int>(random() % 3); d > 0 && !xml.isEmpty(); --d) {
      const int at = static_cast<int>(random() % static_cast<unsigned>(xml.size()));
      if (random() % 2)
        xml[at] = "<>/\"'=&x0 9-"[random() % 12];
      else
        xml.remove(at, 1 + static_cast<int>(random() % 12));
    }
    package.write(part, xml);
    writeFile(path(), package.toBytes());

    KeHuGuanLi kh(path());
    if (!kh.isReadable()) {
      EXPECT_THROW(kh.save(), WorkbookError);
      continue;
    }
    ++readable;
    for (int row = 1; row <= kh.getRow(); ++row) {
      try {
        kh.ws->rowValues(row);
      } catch (const WorkbookError &) {
      }
    }
    try {
      kh.ws->assign(QStringLiteral("B2"), QStringLiteral("改"));
      kh.save();
    } catch (const WorkbookError &) {
    }
  }
  EXPECT_GT(readable, 20);
}
