// How the panel and the phrase panel are laid out, offscreen, with and
// without the shipped style sheet: every send button inside its own row, the
// customer table's value column wide enough to type into, and the buttons
// and boxes whole and sharp, with the phrases beside the customer and in its
// place. Run by ctest at QT_SCALE_FACTOR 1.25, 1.5 and 2 as well (see
// CMakeLists.txt). On a real X11 desktop (Xvfb and openbox) at 150% and
// 200%, on 1366×768 and 1920×1080, the phrase column beside a stand-in chat
// lies on the screen and off the chat.
#include "codes/app/stylesheet.h"
#include "codes/panel/phrasecolumn.h"
#include "platform/x11/x11desktop.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QString kPhrases = QStringLiteral("datas/快捷语.txt");
const QString kShort = QStringLiteral("稍等,马上为您查询");
const QString kLong = QStringLiteral("您好![姓][职位],早上好,这边查看到您的电话号码为:[电话]!"
                                     "如有变动请告诉我们,我们会尽快为您更新资料,祝您工作顺利,生活愉快。");

enum class Look { Plain, StyleSheet };
const char *nameOf(PhrasePlace place)
{
  return place == PhrasePlace::Beside ? ", beside" : ", in the table's place";
}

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

  // Docks the panel as beside a chat on its left, so that the phrase column
  // opens `place`: with a narrow chat at the screen's left, room to the
  // panel's right; at the screen's right edge, none. The panel as tall as
  // its form, whatever the screen's height. False where this screen has no
  // room beside the panel at all.
  bool dock(PhrasePlace place)
  {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int frame = window->frameGeometry().width();
    const int left = place == PhrasePlace::Beside ? 10 : available.right() + 1 - frame;
    if (place == PhrasePlace::Beside && left + frame + ui.hbox_main->spacing() + PhraseColumn::kWidth > available.right() + 1)
      return false;
    // The chat's rectangle is in device pixels; the panel is 30 of them shorter.
    const double scale = displayScale();
    panel->move_window(0, 0, qRound(left * scale), qRound(555 * scale) + 30, true);
    settle();
    return true;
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
  for (const PhrasePlace place : {PhrasePlace::Beside, PhrasePlace::InPlace})
    for (const Look look : {Look::Plain, Look::StyleSheet}) {
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (look == Look::Plain ? ", Qt's own look" : ", the style sheet") + nameOf(place));
        open(look, c.phrases);
        if (!dock(place)) {
          close();
          continue; // no room beside the panel on this screen
        }
        ui.bt_kjyj->click();
        settle();
        ASSERT_EQ(panel->phraseColumn()->placement().place, place);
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
      EXPECT_GE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width()) << "reaches the right edge";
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
  for (const PhrasePlace place : {PhrasePlace::Beside, PhrasePlace::InPlace})
    for (const Look look : {Look::Plain, Look::StyleSheet}) {
      SCOPED_TRACE(std::string(look == Look::Plain ? "Qt's own look" : "the style sheet") + nameOf(place));
      open(look, {kShort, kLong, kShort});
      if (!dock(place)) {
        close();
        continue; // no room beside the panel on this screen
      }
      ui.bt_kjyj->click();
      settle();
      ASSERT_EQ(panel->phraseColumn()->placement().place, place);

      // Sharp: drawn at the device's own pixels, not enlarged from fewer.
      EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale);
      const QPixmap picture = window->grab();
      EXPECT_DOUBLE_EQ(picture.devicePixelRatioF(), scale);
      EXPECT_NEAR(picture.width(), window->width() * scale, 1);

      const Ui_Form &form = *panel->phraseForm();
      if (place == PhrasePlace::Beside) {
        expectWhole({ui.tabw_main, ui.bt_excel, ui.bt_kjyj});
        expectWhole({panel->phraseFrame()});
      } else {
        expectWhole({panel->phraseColumn()->backButton(), panel->phraseFrame()});
        // The phrases have the height of the table and of its buttons.
        EXPECT_FALSE(ui.tabw_main->isVisible());
        EXPECT_FALSE(ui.bt_excel->isVisible());
        EXPECT_FALSE(ui.bt_kjyj->isVisible());
      }
      expectWhole({form.tabw_kjy, form.bt_addLine, form.bt_subLine, form.groupBox});
      expectWhole({form.cb_enter, form.cb_ctrl_enter});
      // The send column is in view, not behind a horizontal scroll.
      QTableWidget *table = form.tabw_kjy;
      EXPECT_LE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width());
      expectButtonsInTheirRows();
      close();
    }
}

namespace {

// The screen in device pixels, as the desktop gives other programs' windows.
desktop::WindowRect screenRect()
{
  static xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
  const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return {0, 0, root->width_in_pixels, root->height_in_pixels};
}

std::string describe(const desktop::WindowRect &r)
{
  return QStringLiteral("%1,%2 to %3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom).toStdString();
}

} // namespace

TEST_F(PanelGeometry, ThePhraseColumnLiesOnTheScreenAndOffTheChatBesideIt)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs a real X11 desktop: ctest runs it under Xvfb and openbox";
  desktop::X11Desktop desk;
  const desktop::WindowRect screen = screenRect();
  const double scale = displayScale();
  // Qt places its windows in its own pixels, and rounds the window
  // manager's frame to them: once they are larger than a device pixel, an
  // edge may land one device pixel off.
  const int slack = scale == 1 ? 0 : 1;
  const int panelWidth = qRound(234 * scale); // the panel's frame, in device pixels
  const int chatHeight = screen.bottom * 7 / 10;
  struct Case
  {
    const char *name;
    QRect chat; // device pixels
    // Where the column must go; unset where the room is too close to call.
    std::optional<PhrasePlace> place;
  };
  const int roomBesideNarrowChat = screen.right - 300 - panelWidth;
  const std::vector<Case> cases = {
      {"a narrow chat at the screen's left",
       {0, 0, 300, chatHeight},
       roomBesideNarrowChat >= qRound((PhraseColumn::kWidth + 20) * scale) ? std::optional<PhrasePlace>(PhrasePlace::Beside)
                                                                           : std::nullopt},
      {"a chat up to the panel's width from the right edge",
       {0, 20, screen.right - panelWidth - qRound(40 * scale), chatHeight},
       PhrasePlace::InPlace},
      {"a chat in the middle", {screen.right / 4, 40, screen.right / 3, chatHeight}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open(Look::StyleSheet, {kShort, kLong, kShort});
    // The watcher docks the panel to the stand-in chat as to a real one.
    panel.reset();
    delete window.data();
    openPanel();
    window->show();
    StandInChat chat;
    const QByteArray scaleFactor = qgetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR"); // the chat program at its own scale, 100%
    const bool started = chat.start(QStringLiteral(VELINDE_STANDIN),
                                    {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", "张三", "--pos",
                                     QStringLiteral("%1,%2").arg(c.chat.x()).arg(c.chat.y()), "--size",
                                     QStringLiteral("%1,%2").arg(c.chat.width()).arg(c.chat.height())});
    qputenv("QT_SCALE_FACTOR", scaleFactor);
    ASSERT_TRUE(started) << chat.error().toStdString();
    desk.activateWindow(chat.window());
    const auto frame = [&] { return desk.windowRect(window->winId()); };
    // Docked: at the chat's right edge, 30 pixels shorter; a pass or two may
    // pass before the window manager has the panel's last size.
    const auto docked = [&] {
      const desktop::WindowRect r = desk.windowRect(chat.window());
      const desktop::WindowRect client = desk.clientRect(window->winId());
      return window->isVisible() && std::abs(frame().left - r.right) <= slack &&
             std::abs((client.bottom - client.top) - (r.bottom - r.top - 30)) <= 2 * slack;
    };
    ASSERT_TRUE(QTest::qWaitFor(docked, 20000))
        << "the panel at " << describe(frame()) << ", the chat at " << describe(desk.windowRect(chat.window()));
    const desktop::WindowRect chatAt = desk.windowRect(chat.window());

    ui.bt_kjyj->click();
    QWidget *column = panel->phraseFrame();
    // Where the window manager shows the column: its place in the panel's
    // client area, which the desktop gives in device pixels.
    const auto columnAt = [&] {
      const desktop::WindowRect client = desk.clientRect(window->winId());
      const QRect inside(column->mapTo(window, QPoint(0, 0)), column->size());
      return desktop::WindowRect{client.left + qRound(inside.left() * scale), client.top + qRound(inside.top() * scale),
                                 client.left + qRound((inside.left() + inside.width()) * scale),
                                 client.top + qRound((inside.top() + inside.height()) * scale)};
    };
    // Settled once the desktop shows the window as large as Qt made it, at
    // the chat's right edge and as tall as docking makes it (a short panel
    // grows to what the column needs).
    const int dockedHeight = qRound((chatAt.bottom - chatAt.top - 30) / scale);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const desktop::WindowRect client = desk.clientRect(window->winId());
          return column->isVisible() && std::abs(client.right - client.left - qRound(window->width() * scale)) <= slack &&
                 std::abs(client.bottom - client.top - qRound(window->height() * scale)) <= slack &&
                 std::abs(frame().left - chatAt.right) <= slack &&
                 // Docking turns the chat's device pixels into Qt's, its top
                 // and its height each rounded: at 150% that is a pixel apiece.
                 std::abs(window->height() - std::max(dockedHeight, window->minimumHeight())) <= 2;
        },
        20000))
        << describe(desk.clientRect(window->winId())) << ", Qt's " << window->width() << "x" << window->height() << ", docked to "
        << dockedHeight << ", at least " << window->minimumHeight();
    settle();
    const PhrasePlace place = panel->phraseColumn()->placement().place;
    std::printf("%-50s %s, the column at %s, the chat at %s\n", c.name, place == PhrasePlace::Beside ? "beside" : "in place",
                describe(columnAt()).c_str(), describe(chatAt).c_str());
    if (c.place) {
      EXPECT_EQ(place, *c.place);
    }
    const desktop::WindowRect at = columnAt();
    EXPECT_GE(at.left, screen.left - slack) << describe(at);
    EXPECT_GE(at.top, screen.top - slack) << describe(at);
    EXPECT_LE(at.right, screen.right + slack) << describe(at);
    EXPECT_LE(at.bottom, screen.bottom + slack) << describe(at);
    EXPECT_LE(frame().right, screen.right + slack) << "the panel itself: " << describe(frame());
    EXPECT_GE(at.left, chatAt.right - slack) << "over the chat: " << describe(at) << " and " << describe(chatAt);
    EXPECT_EQ(ui.tabw_main->isVisible(), place == PhrasePlace::Beside);
    EXPECT_EQ(panel->phraseColumn()->backButton()->isVisible(), place == PhrasePlace::InPlace);
    EXPECT_LE(column->width(), PhraseColumn::kWidth);
    // The send column is in view, not behind a horizontal scroll.
    QTableWidget *table = phrases();
    EXPECT_LE(table->columnViewportPosition(1) + table->columnWidth(1), table->viewport()->width());
    expectButtonsInTheirRows();

    // Back to the customer, as the panel was.
    if (place == PhrasePlace::InPlace)
      panel->phraseColumn()->backButton()->click();
    else
      ui.bt_kjyj->click();
    EXPECT_FALSE(panel->phrasePanelOpen());
    EXPECT_TRUE(ui.tabw_main->isVisible());
    close();
  }
}
