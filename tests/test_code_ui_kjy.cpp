// The quick-phrase panel, offscreen, over real phrase and settings files.
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "codes/panel/noticebox.h"
#include "codes/panel/phrasecolumn.h"
#include "codes/support/diagnostic.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kPhrases = QStringLiteral("datas/快捷语.txt");
const QString kSendMode = QStringLiteral("datas/changed.json");

QByteArray gbk(const QString &text)
{
  return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

class KjyTest : public PanelHarness
{
protected:
  void SetUp() override
  {
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
    window->show();
    // Docked to a chat with room to its right: the phrases open beside the
    // customer.
    panel->move_window(0, 0, 100, 530, true);
    diagnostics.clear();
  }

  void toggle() { ui.bt_kjyj->click(); }
  QTableWidget *table() const { return panel->phraseForm()->tabw_kjy; }
  QStringList shown() const
  {
    QStringList phrases;
    for (int i = 0; i < table()->rowCount(); ++i)
      phrases << (table()->item(i, 0) ? table()->item(i, 0)->text() : QStringLiteral("(none)"));
    return phrases;
  }
  void type(int row, const QString &text)
  {
    if (!table()->item(row, 0))
      table()->setItem(row, 0, new QTableWidgetItem(text));
    else
      table()->item(row, 0)->setText(text);
  }
  QJsonObject sendMode() const { return QJsonDocument::fromJson(readFile(kSendMode)).object(); }
};

} // namespace

TEST_F(KjyTest, FormHasTheGivenLayoutAndHelpText)
{
  QFrame frame;
  Ui_Form form;
  form.setupUi(&frame);
  EXPECT_EQ(frame.objectName(), "Form");
  EXPECT_EQ(frame.size(), QSize(297, 539));
  EXPECT_EQ(frame.windowTitle(), "Form");
  EXPECT_EQ(form.verticalLayout_2->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(form.verticalLayout_2->spacing(), 0);
  const QList<QWidget *> order = {form.tabw_kjy, form.bt_addLine, form.bt_subLine, form.groupBox};
  for (int i = 0; i < order.size(); ++i)
    EXPECT_EQ(form.verticalLayout_2->itemAt(i)->widget(), order[i]);
  EXPECT_EQ(form.bt_addLine->text(), "增加一行");
  EXPECT_EQ(form.bt_subLine->text(), "删除一行");
  EXPECT_EQ(form.groupBox->title(), "发送方式:");
  EXPECT_EQ(form.verticalLayout->itemAt(0)->widget(), form.cb_enter);
  EXPECT_EQ(form.cb_enter->text(), "Enter键");
  EXPECT_EQ(form.cb_ctrl_enter->text(), "Ctrl+Enter键");

  QTextDocument help;
  help.setHtml(form.tabw_kjy->toolTip());
  ASSERT_EQ(help.blockCount(), 9);
  const QTextCharFormat first = help.firstBlock().begin().fragment().charFormat();
  EXPECT_EQ(help.firstBlock().text(), "操作说明:");
  EXPECT_EQ(first.fontPointSize(), 12);
  EXPECT_GT(first.fontWeight(), QFont::Normal);
  EXPECT_EQ(first.foreground().color().name(), "#ff0000");
  const QTextCharFormat one = help.findBlockByNumber(1).begin().fragment().charFormat();
  EXPECT_EQ(help.findBlockByNumber(1).text(), "1.点击添加一行,则会多出一行可编辑的快捷语");
  EXPECT_EQ(one.fontPointSize(), 11);
  EXPECT_GT(one.fontWeight(), QFont::Normal);
  EXPECT_EQ(help.findBlockByNumber(7).text(), "4.支持插入表情变量 格式为\\xx ");
  EXPECT_TRUE(help.findBlockByNumber(4).text().startsWith("例如:您好![姓][职位],早上好"));
}

TEST_F(KjyTest, OpeningShowsThePhrasesAndAnEditRewritesTheFile)
{
  struct Case
  {
    const char *name;
    QString file;
    QStringList rows;
    QString afterEdit; // the second phrase becomes "改过"
  };
  const std::vector<Case> cases = {
      {"no final line break", "你好\r\n[姓]总,早上好\n再见", {"你好", "[姓]总,早上好", "再见"}, "你好\r\n改过\r\n再见"},
      {"a final line break", "你好\r[姓]总,早上好\r\n再见\r\n", {"你好", "[姓]总,早上好", "再见", ""}, "你好\r\n改过\r\n再见\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(kPhrases, gbk(c.file));
    toggle();
    EXPECT_EQ(shown(), c.rows);
    EXPECT_EQ(table()->horizontalHeaderItem(0)->text(), "快捷语");
    EXPECT_EQ(table()->columnWidth(0), 200);
    EXPECT_EQ(table()->columnWidth(1), 65);
    EXPECT_EQ(qobject_cast<QPushButton *>(table()->cellWidget(0, 1))->text(), "发送");
    EXPECT_EQ(readFile(kPhrases), gbk(c.file)) << "opening writes nothing";
    type(1, "改过");
    EXPECT_EQ(readFile(kPhrases), gbk(c.afterEdit));
    toggle();
  }
}

TEST_F(KjyTest, AddedRowsAreStoredOnlyOnceTypedInto)
{
  writeFile(kPhrases, gbk("一\r\n二"));
  toggle();
  panel->phraseForm()->bt_addLine->click();
  panel->phraseForm()->bt_addLine->click();
  EXPECT_EQ(table()->rowCount(), 4);
  EXPECT_NE(table()->cellWidget(3, 1), nullptr) << "a new row has its send button";
  type(3, "第四");
  EXPECT_EQ(readFile(kPhrases), gbk("一\r\n二\r\n第四")) << "the untouched third row is left out";

  panel->phraseForm()->bt_addLine->click(); // never typed into
  type(0, "壹");
  EXPECT_EQ(readFile(kPhrases), gbk("壹\r\n二\r\n第四\r\n")) << "the file now ends with a line break";
  toggle();
  toggle();
  EXPECT_EQ(shown(), (QStringList{"壹", "二", "第四", ""})) << "which opens as an empty last phrase";
}

TEST_F(KjyTest, ARemovedRowComesBackUnlessAnotherEditFollows)
{
  writeFile(kPhrases, gbk("一\r\n二\r\n三"));
  toggle();
  panel->phraseForm()->bt_subLine->click();
  EXPECT_EQ(shown(), (QStringList{"一", "二"}));
  EXPECT_EQ(readFile(kPhrases), gbk("一\r\n二\r\n三"));
  toggle();
  toggle();
  EXPECT_EQ(shown(), (QStringList{"一", "二", "三"}));
  panel->phraseForm()->bt_subLine->click();
  type(0, "一!");
  EXPECT_EQ(readFile(kPhrases), gbk("一!\r\n二"));
  for (int i = 0; i < 5; ++i)
    panel->phraseForm()->bt_subLine->click();
  EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(KjyTest, SendModeBoxesAreExclusiveAndKept)
{
  toggle();
  QCheckBox *enter = panel->phraseForm()->cb_enter;
  QCheckBox *ctrlEnter = panel->phraseForm()->cb_ctrl_enter;
  EXPECT_FALSE(enter->isChecked());
  EXPECT_FALSE(ctrlEnter->isChecked());
  enter->setChecked(true);
  EXPECT_EQ(sendMode(), (QJsonObject{{"Enter键", 2}, {"Ctrl_Enter键", 0}}));
  ctrlEnter->setChecked(true);
  EXPECT_FALSE(enter->isChecked());
  EXPECT_EQ(sendMode(), (QJsonObject{{"Enter键", 0}, {"Ctrl_Enter键", 2}}));
  diagnostics.clear();
  toggle();
  toggle();
  EXPECT_FALSE(panel->phraseForm()->cb_enter->isChecked());
  EXPECT_TRUE(panel->phraseForm()->cb_ctrl_enter->isChecked()) << "restored on reopening";
  EXPECT_TRUE(diagnostics.isEmpty()) << "restoring it rewrites the file, which must be closed by then";
  panel->phraseForm()->cb_ctrl_enter->setChecked(false);
  EXPECT_EQ(sendMode(), (QJsonObject{{"Enter键", 0}, {"Ctrl_Enter键", 0}})) << "both may be unchecked";

  // A damaged settings file: both unchecked, nothing said.
  toggle();
  writeFile(kSendMode, "{not json");
  diagnostics.clear();
  toggle();
  EXPECT_FALSE(panel->phraseForm()->cb_enter->isChecked());
  EXPECT_FALSE(panel->phraseForm()->cb_ctrl_enter->isChecked());
  EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(KjyTest, OpensBesideTheCustomerWhereThereIsRoomElseInItsPlaceAndClosesBack)
{
  struct Case
  {
    const char *name;
    int chatRight; // where the panel docks: with room to its right, or at the screen's right edge
    bool beside;
    const char *close; // how the user closes it: "快捷语句" or "返回客户资料"
  };
  const int right = QGuiApplication::primaryScreen()->availableGeometry().right() + 1 - window->frameGeometry().width();
  const std::vector<Case> cases = {
      {"docked with room to its right", 100, true, "快捷语句"},
      {"docked at the screen's right edge", right, false, "快捷语句"},
      {"docked at the screen's right edge, back to the customer", right, false, "返回客户资料"},
      {"docked with room again", 100, true, "快捷语句"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    panel->move_window(0, 0, c.chatRight, 530, true);
    const int width = window->width();
    toggle();
    ASSERT_TRUE(panel->phrasePanelOpen());
    QFrame *column = panel->phraseFrame();
    auto *back = window->findChild<QPushButton *>("bt_backToCustomer");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), "返回客户资料");
    if (c.beside) {
      EXPECT_EQ(ui.hbox_main->indexOf(column), 1) << "to the right of the customer column";
      EXPECT_EQ(column->width(), PhraseColumn::kWidth);
      EXPECT_EQ(window->width(), width + ui.hbox_main->spacing() + PhraseColumn::kWidth);
      EXPECT_TRUE(ui.tabw_main->isVisible());
      EXPECT_FALSE(back->isVisible());
    } else {
      EXPECT_EQ(ui.verticalLayout->indexOf(column), ui.verticalLayout->indexOf(back) + 1) << "under the way back";
      EXPECT_EQ(window->width(), width) << "the panel keeps its width";
      EXPECT_LE(column->width(), width);
      EXPECT_FALSE(ui.tabw_main->isVisible());
      EXPECT_TRUE(back->isVisible());
    }
    EXPECT_TRUE(column->isVisible());

    if (QString::fromUtf8(c.close) == "返回客户资料")
      back->click();
    else
      toggle();
    EXPECT_FALSE(panel->phrasePanelOpen());
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(column->parent(), nullptr);
    EXPECT_FALSE(column->isVisible());
    EXPECT_TRUE(ui.tabw_main->isVisible());
    EXPECT_FALSE(back->isVisible());
  }
}

// 😀 (U+1F600) in GB18030: four bytes, counted from U+10000.
const QByteArray kGrinningFace("\x94\x39\xFC\x36", 4);

TEST_F(KjyTest, EncodingsAreKeptAndNothingIsLost)
{
  struct Case
  {
    const char *name;
    QByteArray file;
    QByteArray afterEdit; // the first phrase becomes "😀 新" and the second is kept
  };
  const QString second = QStringLiteral("张总,早上好");
  const std::vector<Case> cases = {
      {"GBK", gbk("你好\r\n") + gbk(second), kGrinningFace + gbk(" 新\r\n") + gbk(second)},
      {"UTF-8", ("你好\r\n" + second).toUtf8(), ("😀 新\r\n" + second).toUtf8()},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + ("你好\r\n" + second).toUtf8(), "\xEF\xBB\xBF" + ("😀 新\r\n" + second).toUtf8()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(kPhrases, c.file);
    toggle();
    EXPECT_EQ(shown(), (QStringList{"你好", second}));
    type(0, "😀 新");
    EXPECT_EQ(readFile(kPhrases), c.afterEdit);
    toggle();
    toggle();
    EXPECT_EQ(shown(), (QStringList{"😀 新", second})) << "read back as the same text";
    toggle();
  }
  // The GBK file's bytes for text GBK can hold are unchanged by the round trip.
  writeFile(kPhrases, gbk("你好\r\n") + gbk(second));
  toggle();
  type(0, "你好");
  EXPECT_EQ(readFile(kPhrases), gbk("你好\r\n") + gbk(second));
}

TEST_F(KjyTest, AMissingFileIsCreatedAtTheFirstEdit)
{
  toggle();
  EXPECT_EQ(table()->rowCount(), 0);
  EXPECT_FALSE(QFile::exists(kPhrases));
  panel->phraseForm()->bt_addLine->click();
  type(0, "第一句😀");
  EXPECT_EQ(readFile(kPhrases), gbk("第一句") + kGrinningFace);
  EXPECT_TRUE(diagnostics.isEmpty());
}

#ifndef _WIN32 // a full disk is made with a file size limit, which Windows lacks
TEST_F(KjyTest, AFailedWriteIsReportedAndTheNextOneStoresTheText)
{
  writeFile(kPhrases, gbk("一\r\n二"));
  toggle();
  {
    const FileSizeLimit fullDisk(0);
    type(0, "写不进去");
  }
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("快捷语.txt")) << diagnostics.first().toStdString();
  EXPECT_EQ(readFile(kPhrases), gbk("一\r\n二")) << "the old file stays whole";
  EXPECT_EQ(shown(), (QStringList{"写不进去", "二"})) << "the table keeps the text";
  type(1, "二!");
  EXPECT_EQ(readFile(kPhrases), gbk("写不进去\r\n二!"));
}
#endif

TEST_F(KjyTest, AnUnreadablePhraseFileIsSaidInThePanelAndNeverWrittenOver)
{
  QDir().mkpath(kPhrases); // a folder where the file should be: it exists, but cannot be read
  toggle();
  EXPECT_EQ(table()->rowCount(), 0);
  ASSERT_EQ(diagnostics.size(), 1);
  const auto *notice = panel->phraseFrame()->findChild<NoticeBox *>(QStringLiteral("lb_phrasesUnreadable"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains("快捷语文件")) << notice->text().toStdString();
  EXPECT_FALSE(notice->detail().isEmpty()) << "the reader's own words, behind 详情";
  // Nothing can be typed that would look kept.
  EXPECT_FALSE(panel->phraseForm()->bt_addLine->isEnabled());
  EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(QFileInfo(kPhrases).isDir());
}
