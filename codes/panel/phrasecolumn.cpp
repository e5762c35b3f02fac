#include "codes/panel/phrasecolumn.h"

#include "platform/screenpixels.h"
#include "ui_ui_main.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace {

// The free area of the screen that shows most of `rect`.
QRect availableAround(const QRect &rect)
{
  const QScreen *screen = screenHolding(rect);
  return screen ? screen->availableGeometry() : rect;
}

} // namespace

PhraseColumn::PhraseColumn(QMainWindow *panel, Ui_MainWindow *ui)
    : QObject(panel)
    , m_panel(panel)
    , m_ui(ui)
{
  m_back = new QPushButton(QStringLiteral("返回客户资料"), ui->centralwidget);
  m_back->setObjectName(QStringLiteral("bt_backToCustomer"));
  m_back->setToolTip(QStringLiteral("收起快捷语句,显示客户资料(Alt+K)"));
  // In place of the customer's table it stands for 快捷语句, which goes.
  m_back->setShortcut(QKeySequence(QStringLiteral("Alt+K")));
  m_back->hide();
  ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->tabw_main), m_back);
  connect(m_back, &QPushButton::clicked, this, &PhraseColumn::backToCustomer);
  // Every move, not only the docking's: on X11 the window manager's word on
  // where the window is may come after the panel's own moves.
  panel->installEventFilter(this);
}

bool PhraseColumn::eventFilter(QObject *watched, QEvent *event)
{
  // The event's type first: a window being destroyed still sends events
  // (its children leaving), when it is no longer a main window to compare as one.
  if (event->type() == QEvent::Move && watched == m_panel)
    follow();
  return false;
}

void PhraseColumn::open(QWidget *column, QTableWidget *phrases)
{
  if (!m_panel)
    return;
  if (m_column)
    close();
  m_column = column;
  m_policy = column->sizePolicy();
  m_phrases = phrases;
  if (phrases)
    m_phraseWidth = phrases->columnWidth(0);
  m_panelWidth = m_panel->width();
  layOut(decide());
}

void PhraseColumn::close()
{
  if (!m_panel || !m_column)
    return;
  takeOut();
  m_column->setParent(nullptr);
  m_column = nullptr;
}

void PhraseColumn::follow()
{
  if (!m_panel || !m_column)
    return;
  const PhrasePlacement placement = decide();
  if (!(placement == m_placement))
    layOut(placement);
}

PhrasePlacement PhraseColumn::decide() const
{
  // The panel's frame as it is without the column beside it.
  QRect panel = m_panel->frameGeometry();
  panel.setWidth(panel.width() - (m_panel->width() - m_panelWidth));
  return placePhraseColumn(availableAround(panel), panel, kWidth, m_ui->hbox_main->spacing());
}

void PhraseColumn::layOut(const PhrasePlacement &placement)
{
  takeOut();
  m_placement = placement;
  if (placement.place == PhrasePlace::Beside) {
    if (m_phrases) {
      m_phrases->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
      m_phrases->setColumnWidth(0, m_phraseWidth);
    }
    m_column->setSizePolicy(m_policy);
    m_column->setMinimumHeight(0);
    m_column->setFixedWidth(placement.width);
    m_ui->hbox_main->addWidget(m_column);
    m_panel->resize(m_panelWidth + m_ui->hbox_main->spacing() + placement.width, m_panel->height());
  } else {
    // Narrower than the table's columns: the phrases give up what the panel
    // lacks, and the send buttons stay in view.
    if (m_phrases)
      m_phrases->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_column->setMinimumWidth(0);
    m_column->setMaximumWidth(kWidth);
    // Among the panel's buttons, the column takes the height they leave, down
    // to its least: by its own wish, as tall as its form, it would squeeze
    // them in a short panel.
    m_column->setSizePolicy(m_policy.horizontalPolicy(), QSizePolicy::Ignored);
    m_column->setMinimumHeight(m_column->minimumSizeHint().height());
    m_ui->verticalLayout->insertWidget(m_ui->verticalLayout->indexOf(m_back) + 1, m_column);
    m_ui->tabw_main->hide();
    // The phrases take the height of the buttons that serve the table too:
    // 快捷语句 is the back button now, the workbook is in 菜单.
    m_ui->bt_excel->hide();
    m_ui->bt_kjyj->hide();
    m_back->show();
  }
  m_column->show();
  // Rows measured while the column was being laid out wrap their phrases in
  // a width it no longer has: measured again once the layout has run.
  if (m_phrases)
    QMetaObject::invokeMethod(
        m_phrases, [table = m_phrases] { table->resizeRowsToContents(); }, Qt::QueuedConnection);
}

void PhraseColumn::takeOut()
{
  m_ui->hbox_main->removeWidget(m_column);
  m_ui->verticalLayout->removeWidget(m_column);
  m_back->hide();
  m_ui->tabw_main->show();
  m_ui->bt_excel->show();
  m_ui->bt_kjyj->show();
  // The window's least size still counts the column until its layout runs
  // again, and would keep the panel wide.
  m_ui->centralwidget->updateGeometry();
  if (QLayout *layout = m_panel->layout())
    layout->activate();
  if (m_panel->width() != m_panelWidth)
    m_panel->resize(m_panelWidth, m_panel->height());
}
