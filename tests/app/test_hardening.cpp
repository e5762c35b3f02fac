// What protects the user's files from crashes and damage: the clean-up of
// temporary files that interrupted saves leave, and a workbook whose label
// row cannot be read.
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "tests/harness/tableview.h"
#include "codes/panel/noticebox.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Puts workbooks, phrase files and left-over temporary files into the working folder, opens them
// through the panel or through the file classes alone, then checks what was read and what is on
// disk. Tests on the panel fixture write their files first and call start() afterwards, because
// the clean-up and the reading of the label row are seen as the panel opens. The plain tests make
// a WorkingFolder before anything else, since both paths here are relative. Damaged workbooks come
// from Python scripts that rewrite the zip parts of an openpyxl workbook.
const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QString kPhrases = QStringLiteral("datas/快捷语.txt");

// Leaves the opening to each test: files must be in place before start() is called, or the panel
// opens without them.
class HardenedPanelTest : public PanelHarness
{
protected:
  void start()
  {
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
  }
};

TEST_F(HardenedPanelTest, StartRemovesTheTemporaryFilesOfInterruptedSavesAndSaysSo)
{
  runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(['微信','姓'])\nwb.save(sys.argv[1])\n"),
                {kWorkbook});
  writeFile(kPhrases, "您好");
  // Name and age decide together: the two files aged 3600 go, while the same kind of name aged 5
  // stays, so the age limit lies somewhere between.
  writeAged(QStringLiteral("datas/客户信息.xlsx.QwErTy"), 3600);
  writeAged(QStringLiteral("datas/快捷语.txt.AsDfGh"), 3600);
  writeAged(QStringLiteral("datas/客户信息.xlsx.ZxCvBn"), 5); // perhaps another panel's save
  // Old and with the same kind of suffix, but it belongs to neither the workbook nor the phrase
  // file, so it stays: a suffix alone is no reason to delete.
  writeAged(QStringLiteral("datas/recognized.json.QwErTy"), 3600);
  writeAged(QStringLiteral("datas/笔记.txt"), 3600);
  start();
  EXPECT_EQ(filesIn(QStringLiteral("datas")),
            (QStringList{"recognized.json.QwErTy", "客户信息.xlsx", "客户信息.xlsx.ZxCvBn", "快捷语.txt", "笔记.txt"}));
  // Both removed files must be named in one single line; a line for each file would make the size
  // 2 and fail here.
  const QStringList lines = capture.lines.filter(QStringLiteral("temporary"));
  ASSERT_EQ(lines.size(), 1) << capture.lines.join('\n').toStdString();
  EXPECT_TRUE(lines.first().contains(QStringLiteral("客户信息.xlsx.QwErTy")));
  EXPECT_TRUE(lines.first().contains(QStringLiteral("快捷语.txt.AsDfGh")));
}

TEST_F(HardenedPanelTest, NothingToRemoveSaysNothing)
{
  start();
  EXPECT_TRUE(capture.lines.filter(QStringLiteral("temporary")).isEmpty());
}

// The script turns the start of cell D1, the fourth label, into markup with an unquoted attribute,
// and asserts first that the cell is there, so a workbook that openpyxl lays out differently
// cannot pass as damaged.
TEST_F(HardenedPanelTest, DamagedLabelCellMakesTheWorkbookUnreadableNotTheProgramAbort)
{
  // A label cell whose markup is damaged (an attribute value without quotes).
  runPythonCode(QStringLiteral("import sys, io, zipfile, openpyxl\n"
                               "wb = openpyxl.Workbook()\n"
                               "wb.active.append(['微信','姓','名','职位'])\nwb.active.append(['张三','张','三','经理'])\n"
                               "buf = io.BytesIO(); wb.save(buf)\n"
                               "src = zipfile.ZipFile(buf)\nout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "for i in src.infolist():\n"
                               "    data = src.read(i.filename)\n"
                               "    if i.filename == 'xl/worksheets/sheet1.xml':\n"
                               "        assert b'<c r=\"D1\"' in data\n"
                               "        data = data.replace(b'<c r=\"D1\"', b'<c s=1 r=\"D1\"')\n"
                               "    out.writestr(i, data)\n"
                               "out.close()\n"),
                {kWorkbook});
  const QByteArray before = readFile(kWorkbook);
  start();
  EXPECT_FALSE(panel->workbook().isReadable());
  // The error has to name the cell, so that the user can find the damage.
  EXPECT_TRUE(panel->workbook().readError().contains(QStringLiteral("D1"))) << panel->workbook().readError().toStdString();
  auto *warning = window->findChild<NoticeBox *>(QStringLiteral("lb_warning"));
  ASSERT_NE(warning, nullptr);
  // Looking up a name must still work without a readable workbook; it fills the table that the
  // edit below is tried on.
  panel->findCustomer(QStringLiteral("张三"));
  // The table of an unreadable workbook has one row: the name's.
  ASSERT_EQ(testutil::rowCount(ui.tabw_main), 1);
  EXPECT_FALSE(testutil::editCell(ui.tabw_main, 0, 1, QStringLiteral("张三改名"))) << "the table takes no edit";
  // Compared byte by byte with the copy taken before start(), so neither opening, looking up nor
  // the refused edit may have touched the file.
  EXPECT_EQ(readFile(kWorkbook), before) << "the file is never written";
}

} // namespace

namespace {

TEST(PhraseFileRewrite, KeepsAByteOrderMarkThatBeginsTheFirstPhrase)
{
  WorkingFolder folder;
  // The file's mark, then U+FEFF as the first phrase's first character.
  writeFile(kPhrases, QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + QStringLiteral("您好\r\n再见").toUtf8());
  const PhraseFile file = PhraseFile::read(kPhrases);
  EXPECT_EQ(file.encoding, PhraseFile::Encoding::Utf8WithBom);
  // Of the six leading bytes the first three are taken as the file's mark, and the second three
  // decode to U+FEFF, which stays part of the first phrase.
  EXPECT_EQ(file.phrases, (QStringList{QChar(0xFEFF) + QStringLiteral("您好"), QStringLiteral("再见")}));
  const QByteArray before = readFile(kPhrases);
  // Joined with CR LF as in the file written above, so the bytes can match only if the mark is put
  // back once and the phrase keeps its own U+FEFF.
  file.write(kPhrases, file.phrases.join(QStringLiteral("\r\n")));
  EXPECT_EQ(readFile(kPhrases), before);
}

} // namespace

namespace {

// Builds a workbook with openpyxl, then rewrites its parts with `edit`, a
// Python function of (name, data) giving the new data, and adds `extra` parts.
void makeEditedWorkbook(const QString &edit, const QString &extra = QStringLiteral("{}"))
{
  // `edit` is pasted in as top-level Python and must define edit(name, data) at no indentation;
  // `extra` must be a dict expression. Both go in through one arg() call, so a percent sign with a
  // digit inside `edit` is not taken for a place to fill. B2 holds the one formula, =1+1.
  runPythonCode(QStringLiteral("import sys, io, zipfile, openpyxl\n"
                               "wb = openpyxl.Workbook()\nws = wb.active\n"
                               "ws.append(['微信','姓'])\nws.append(['张三','=1+1'])\n"
                               "buf = io.BytesIO(); wb.save(buf)\n"
                               "src = zipfile.ZipFile(buf)\nout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "%1\n"
                               "for i in src.infolist(): out.writestr(i, edit(i.filename, src.read(i.filename)))\n"
                               "for name, data in (%2).items(): out.writestr(name, data)\n"
                               "out.close()\n")
                    .arg(edit, extra),
                {kWorkbook});
}

TEST(DamagedPackage, ACalculationChainGoesEvenWhenTheContentTypesCannotBeRead)
{
  WorkingFolder folder;
  // The content types become malformed XML, while the workbook's relationships stay well formed
  // and gain an entry for the added chain, which lists B2.
  makeEditedWorkbook(
      QStringLiteral("def edit(name, data):\n"
                     "    if name == '[Content_Types].xml': return data.replace(b'<Types', b'<Types broken=')\n"
                     "    if name == 'xl/_rels/workbook.xml.rels': return data.replace(b'</Relationships>', "
                     "b'<Relationship Id=\"rIdC\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
                     "Target=\"calcChain.xml\"/></Relationships>')\n"
                     "    return data\n"),
      QStringLiteral("{'xl/calcChain.xml': '<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                     "<c r=\"B2\" i=\"1\"/></calcChain>'}"));
  {
    KeHuGuanLi kh(kWorkbook);
    ASSERT_TRUE(kh.isReadable()) << kh.readError().toStdString();
    // Text in place of the formula leaves the chain pointing at a cell that has none, which is why
    // the chain has to go with this save.
    kh.ws->assign(QStringLiteral("B2"), QStringLiteral("不再是公式"));
    EXPECT_NO_THROW(kh.save()) << "an edit that removes a formula can be saved";
  }
  // Opened anew after the first object is gone, so the text is read from the saved file and not
  // from memory.
  KeHuGuanLi again(kWorkbook);
  ASSERT_TRUE(again.isReadable()) << again.readError().toStdString();
  EXPECT_EQ(again.ws->cell(2, 2).text, QStringLiteral("不再是公式"));
  // Looks at part names only: any part with calcChain in its name fails the test, but a mention
  // inside another part would not show.
  const QByteArray listing = runPythonCode(
      QStringLiteral("import sys, zipfile\nprint(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n"), {kWorkbook});
  EXPECT_FALSE(listing.contains("calcChain")) << listing.toStdString();
}

} // namespace
