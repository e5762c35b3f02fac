// How the panel and the phrase panel are laid out, offscreen, with and
// without the shipped style sheet: every send button inside its own row, the
// customer table's value column wide enough to type into, and the buttons
// and boxes whole and sharp. Run by ctest at QT_SCALE_FACTOR 1.25, 1.5 and 2
// as well (see CMakeLists.txt).
#include "codes/app/stylesheet.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QString kPhrases = QStringLiteral("datas/快捷语.txt");
const QString kShort = QStringLiteral("稍等,马上为您查询");
const QString kLong = QStringLiteral("您好![姓][职位],早上好,这边查看到您的电话号码为:[电话]!"
                                     "如有变动请告诉我们,我们会尽快为您更新资料,祝您工作顺利,生活愉快。");

enum class Look { Plain, StyleSheet };

double displayScale()
{
  bool scaled = false;
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
  return scaled ? scale : 1.0;
}

std::string describe(const QRect &r)
{
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class PanelGeometry : public PanelHarness
{
protected:
  // The panel as the program opens it, over a workbook with `labels` and no
  // customer yet, shown; with the look the installed program has, or Qt's own.
  void open(Look look, const QStringList &phrases, const QStringList &labels = {"微信", "姓", "职位", "电话"})
  {
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(sys.argv[2:])\n"
                                 "wb.save(sys.argv[1])\n"),
                  QStringList{kWorkbook} + labels);
    if (phrases.isEmpty())
      QFile::remove(kPhrases);
    else
      writeFile(kPhrases, phrases.join(QStringLiteral("\r\n")).toUtf8());
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
    if (look == Look::StyleSheet) {
      QDir().mkpath(QStringLiteral("qss"));
      QFile::remove(QStringLiteral("qss/main.qss"));
      ASSERT_TRUE(QFile::copy(QStringLiteral(VELINDE_STYLE_SHEET), QStringLiteral("qss/main.qss")));
      applyStyleSheet(window);
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
  }

  // Lets the views place their cell widgets, which they do once control is
  // back in the event loop.
  static void settle()
  {
    for (int i = 0; i < 3; ++i)
      QCoreApplication::processEvents();
  }

  // Closes the panel, so that the next case opens its own.
  void close() { PanelHarness::TearDown(); }

  QTableWidget *phrases() const { return panel->phraseForm()->tabw_kjy; }

  // Each send button within its own row, as tall as it asks, wide enough for
  // its text, and over no other.
  void expectButtonsInTheirRows() const
  {
    QTableWidget *table = phrases();
    ASSERT_GT(table->rowCount(), 0);
    QVector<QRect> taken;
    for (int row = 0; row < table->rowCount(); ++row) {
      SCOPED_TRACE(row);
      const auto *button = qobject_cast<const QPushButton *>(table->cellWidget(row, 1));
      ASSERT_NE(button, nullptr);
      const QRect cell = table->visualRect(table->model()->index(row, 1));
      EXPECT_EQ(cell.top(), table->rowViewportPosition(row));
      EXPECT_LE(cell.bottom(), table->rowViewportPosition(row) + table->rowHeight(row) - 1);
      EXPECT_TRUE(cell.contains(button->geometry())) << describe(button->geometry()) << " in " << describe(cell);
      EXPECT_GE(button->height(), button->sizeHint().height());
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_GE(contents.width(), button->fontMetrics().horizontalAdvance(button->text())) << "the text is not cut";
      for (const QRect &other : taken)
        EXPECT_FALSE(other.intersects(button->geometry())) << describe(button->geometry()) << " over " << describe(other);
      taken << button->geometry();
    }
  }
};

// Widgets that share a parent, each within it, as big as it asks and over
// none of the others.
void expectWhole(const QList<QWidget *> &widgets)
{
  for (QWidget *w : widgets) {
    SCOPED_TRACE(w->objectName().toStdString());
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << describe(w->geometry());
    EXPECT_GE(w->height(), w->minimumSizeHint().height());
    EXPECT_GE(w->width(), w->minimumSizeHint().width());
    if (qobject_cast<QAbstractButton *>(w)) {
      EXPECT_GE(w->height(), w->sizeHint().height());
      EXPECT_GE(w->width(), w->sizeHint().width());
    }
    for (QWidget *other : widgets) {
      if (other != w && other->parentWidget() == w->parentWidget()) {
        EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
      }
    }
  }
}

} // namespace

TEST_F(PanelGeometry, SendButtonsStayInsideTheirRows)
{
  struct Case
  {
    const char *name;
    QStringList phrases;
  };
  QStringList twelve;
  for (int i = 0; i < 12; ++i)
    twelve << kShort;
  const std::vector<Case> cases = {
      {"no phrase file yet", {}},
      {"one row", {kShort}},
      {"three rows", {kShort, kShort, kShort}},
      {"twelve rows", twelve},
      {"a long phrase that wraps", {kShort, kLong, kShort}},
  };
  for (const Look look : {Look::Plain, Look::StyleSheet}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (look == Look::Plain ? ", Qt's own look" : ", the style sheet"));
      open(look, c.phrases);
      ui.bt_kjyj->click();
      settle();
      QTableWidget *table = phrases();
      ASSERT_EQ(table->rowCount(), c.phrases.size());
      if (!c.phrases.isEmpty()) {
        SCOPED_TRACE("opened");
        expectButtonsInTheirRows();
      }
      if (c.phrases.contains(kLong)) {
        EXPECT_GT(table->rowHeight(c.phrases.indexOf(kLong)), table->rowHeight(0)) << "the long phrase is shown whole";
      }

      panel->phraseForm()->bt_addLine->click();
      panel->phraseForm()->bt_addLine->click();
      panel->phraseForm()->bt_addLine->click();
      settle();
      {
        SCOPED_TRACE("three rows added");
        expectButtonsInTheirRows();
      }

      panel->phraseForm()->bt_subLine->click();
      settle();
      {
        SCOPED_TRACE("a row removed");
        expectButtonsInTheirRows();
      }

      table->setItem(0, 0, new QTableWidgetItem(kLong)); // typed in: the rows fit their text again
      settle();
      {
        SCOPED_TRACE("a long phrase typed in");
        expectButtonsInTheirRows();
        EXPECT_GT(table->rowHeight(0), table->rowHeight(table->rowCount() - 1));
      }

      window->resize(window->width() + 120, window->height() - 80);
      settle();
      {
        SCOPED_TRACE("the window resized");
        expectButtonsInTheirRows();
      }
      close();
    }
  }
}

TEST_F(PanelGeometry, ValueColumnTakesTheRestBeforeAnyCustomerIsShown)
{
  struct Case
  {
    const char *name;
    QStringList labels;
  };
  const std::vector<Case> cases = {
      {"short labels", {"微信", "姓", "职位", "电话"}},
      {"a longer label", {"微信", "姓", "下次回访的时间与方式", "电话"}},
  };
  for (const Look look : {Look::Plain, Look::StyleSheet}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (look == Look::Plain ? ", Qt's own look" : ", the style sheet"));
      open(look, {kShort}, c.labels);
      QTableView *table = ui.tabw_main;
      ASSERT_EQ(panel->table().rowSelection(), 0) << "no customer shown";
      ASSERT_EQ(table->model()->rowCount(), c.labels.size());
      const int fewCharacters = table->fontMetrics().horizontalAdvance(QStringLiteral("一二三四"));
      EXPECT_GE(table->columnWidth(1), fewCharacters);
      EXPECT_GE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width())
          << "reaches the right edge";
      EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(c.labels.first()));
      close();
    }
  }
}

TEST_F(PanelGeometry, ALongNoteWrapsInTheValueColumnAndItsRowFollowsTheWidth)
{
  for (const Look look : {Look::Plain, Look::StyleSheet}) {
    SCOPED_TRACE(look == Look::Plain ? "Qt's own look" : "the style sheet");
    open(look, {kShort});
    panel->findCustomer(QStringLiteral("张三"));
    QTableView *table = ui.tabw_main;
    table->model()->setData(table->model()->index(3, 1), kLong);
    for (const int narrower : {0, 40}) {
      SCOPED_TRACE(narrower);
      window->resize(window->width() - narrower, window->height());
      settle();
      EXPECT_LE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width()) << "no sideways scrolling";
      const int shown = table->rowHeight(3);
      EXPECT_GT(shown, table->rowHeight(1));
      table->resizeRowToContents(3);
      EXPECT_GE(shown, table->rowHeight(3)) << "the whole note shows";
    }
    close();
  }
}

TEST_F(PanelGeometry, PanelsAreWholeAndSharpAtTheDisplayScale)
{
  const double scale = displayScale();
  for (const Look look : {Look::Plain, Look::StyleSheet}) {
    SCOPED_TRACE(look == Look::Plain ? "Qt's own look" : "the style sheet");
    open(look, {kShort, kLong, kShort});
    ui.bt_kjyj->click();
    settle();

    // Sharp: drawn at the device's own pixels, not enlarged from fewer.
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale);
    const QPixmap picture = window->grab();
    EXPECT_DOUBLE_EQ(picture.devicePixelRatioF(), scale);
    EXPECT_NEAR(picture.width(), window->width() * scale, 1);

    const Ui_Form &form = *panel->phraseForm();
    expectWhole({ui.tabw_main, ui.bt_excel, ui.bt_kjyj});
    expectWhole({panel->phraseFrame()});
    expectWhole({form.tabw_kjy, form.bt_addLine, form.bt_subLine, form.groupBox});
    expectWhole({form.cb_enter, form.cb_ctrl_enter});
    // The send column is in view, not behind a horizontal scroll.
    QTableWidget *table = form.tabw_kjy;
    EXPECT_LE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width());
    expectButtonsInTheirRows();
    close();
  }
}
