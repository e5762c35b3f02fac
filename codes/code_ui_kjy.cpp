#include "codes/code_ui_kjy.h"

#include "codes/panel/customertable.h"
#include "codes/panel/noticebox.h"
#include "codes/panel/phrasecheck.h"
#include "codes/qjbl.h"
#include "codes/sending/sendmodesetting.h"
#include "codes/support/diagnostic.h"
#include "ui_ui_kjy.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <stdexcept>
#include <utility>

Init_ui_kjy::Init_ui_kjy(QFrame *window_, Ui_Form *ui_, QMainWindow *main_Window_, Ui_MainWindow *ui_main_, SendParts parts)
    : window(window_)
    , ui(ui_)
    , main_Window(main_Window_)
    , ui_main(ui_main_)
    , m_parts(std::move(parts))
{
  isok = false;
  set();
  // Why a send stopped short, said plainly below the boxes; no dialog.
  m_notice = new QLabel(window);
  m_notice->setObjectName(QStringLiteral("lb_notice"));
  m_notice->setWordWrap(true);
  m_notice->setStyleSheet(QStringLiteral("color: #b00020;"));
  m_notice->hide();
  ui->verticalLayout_2->addWidget(m_notice);
  // What the selected phrase sends to the customer shown, before it goes.
  m_preview = new QLabel(window);
  m_preview->setObjectName(QStringLiteral("lb_preview"));
  m_preview->setWordWrap(true);
  m_preview->setTextFormat(Qt::RichText);
  m_preview->setStyleSheet(QStringLiteral("color: #404040;"));
  m_preview->hide();
  ui->verticalLayout_2->insertWidget(ui->verticalLayout_2->indexOf(ui->tabw_kjy) + 1, m_preview);
  connect(ui->tabw_kjy, &QTableWidget::currentCellChanged, this, &Init_ui_kjy::updatePreview);
  connect(ui->tabw_kjy, &QTableWidget::cellChanged, this, &Init_ui_kjy::updatePreview);
  if (m_parts.customer)
    connect(m_parts.customer, &CustomerTable::valuesChanged, this, &Init_ui_kjy::updatePreview);
  ui->tabw_kjy->viewport()->installEventFilter(this);
  // A phrase changes on purpose only, as a note does; Enter sends the
  // selected phrase and Esc goes back to the chat (filtered below).
  ui->tabw_kjy->setEditTriggers(m_fileUnreadable ? QAbstractItemView::NoEditTriggers
                                                 : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  ui->tabw_kjy->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui->tabw_kjy->setSelectionMode(QAbstractItemView::SingleSelection);
  ui->tabw_kjy->setTabKeyNavigation(false);
}

Init_ui_kjy::~Init_ui_kjy() = default;

void Init_ui_kjy::set()
{
  connect(ui->tabw_kjy, &QTableWidget::cellChanged, this, &Init_ui_kjy::cellChanged);
  connect(ui->cb_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->cb_ctrl_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->bt_addLine, &QPushButton::clicked, this, &Init_ui_kjy::add_line);
  connect(ui->bt_subLine, &QPushButton::clicked, this, &Init_ui_kjy::sub_line);

  // A missing or unreadable choice leaves both boxes unchecked, silently. The
  // mode is shared with 设置, whose choice shows here at once; shown, it is
  // not written back.
  SendModeSetting &sendMode = SendModeSetting::of(setPath);
  sendMode.reload();
  const auto showSendMode = [this](moni::SendKey mode) {
    const QSignalBlocker enter(ui->cb_enter), ctrlEnter(ui->cb_ctrl_enter);
    ui->cb_enter->setChecked(mode == moni::SendKey::Enter);
    ui->cb_ctrl_enter->setChecked(mode == moni::SendKey::CtrlEnter);
  };
  showSendMode(sendMode.mode());
  connect(&sendMode, &SendModeSetting::changed, this, showSendMode);
  ui->tabw_kjy->setWordWrap(true);
  tab_init();
}

QPushButton *Init_ui_kjy::sendButton()
{
  auto *button = new QPushButton(QStringLiteral("发送"));
  connect(button, &QPushButton::clicked, this, &Init_ui_kjy::send_message);
  button->installEventFilter(this);
  return button;
}

bool Init_ui_kjy::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == ui->tabw_kjy->viewport()) {
    if (event->type() != QEvent::ToolTip)
      return false;
    // On hover, the phrase as it would go to the customer shown.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = ui->tabw_kjy->indexAt(help->pos());
    const QString shown = index.isValid() && index.column() == 0 ? preview(index.row()) : QString();
    if (shown.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), shown, ui->tabw_kjy->viewport());
    return true;
  }
  if (watched == ui->tabw_kjy && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
      return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (ui->tabw_kjy->currentRow() >= 0)
        sendRow(ui->tabw_kjy->currentRow());
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      backToChat();
      return true;
    }
    return false;
  }
  if (watched == ui->tabw_kjy) {
    // A style sheet or font that reaches the table has reached its buttons
    // first, and given them their new size.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
      fitRowsToSendButtons();
    return false;
  }
  auto *button = qobject_cast<QPushButton *>(watched);
  if (!button || !button->isEnabled() || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease))
    return false;
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton)
    return false;
  if (event->type() == QEvent::MouseButtonPress) {
    m_pressed = button;
    m_pressedAt = mouse->globalPos();
    return false;
  }
  // The panel follows the chat window in front, and the window manager
  // moves the focus with it. Between the press and the release the panel may
  // move, so that the release lands beside the button, or lose the focus for
  // a moment, which takes the press back from the button. Either way the
  // button would do nothing for a click that the user made on it, with the
  // pointer kept still; the user cancels a press by moving away instead.
  const bool pointerStayed = (mouse->globalPos() - m_pressedAt).manhattanLength() <= QApplication::startDragDistance();
  const bool buttonWillClick = button->isDown() && button->rect().contains(mouse->pos());
  const bool pressedHere = m_pressed == button;
  m_pressed = nullptr;
  if (pressedHere && pointerStayed && !buttonWillClick)
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
  return false;
}

void Init_ui_kjy::tab_init()
{
  try {
    m_file = PhraseFile::read(path);
  } catch (const std::exception &e) {
    // Never write over a phrase file that could not be read: nothing here
    // looks as if it were kept.
    m_fileUnreadable = true;
    diagnostic(QString::fromUtf8(e.what()) + QStringLiteral("; phrases will not be saved"));
    auto *box = new NoticeBox(QStringLiteral("lb_phrasesUnreadable"),
                              QStringLiteral("快捷语文件 %1 读不出来。为免覆盖它,现在不能修改快捷语。"
                                             "请检查这个文件(一行一句),再关掉并重新打开“快捷语句”。")
                                  .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath(path))),
                              window);
    box->setDetail(QString::fromUtf8(e.what()));
    ui->verticalLayout_2->insertWidget(0, box);
    ui->tabw_kjy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->bt_addLine->setEnabled(false);
    ui->bt_subLine->setEnabled(false);
  }
  QTableWidget *table = ui->tabw_kjy;
  table->setRowCount(m_file.phrases.size());
  table->setColumnCount(2);
  table->setColumnWidth(0, 200);
  table->setColumnWidth(1, 65);
  table->setHorizontalHeaderLabels({QStringLiteral("快捷语"), QString()});
  for (int i = 0; i < m_file.phrases.size(); ++i) {
    table->setItem(i, 0, new QTableWidgetItem(m_file.phrases.at(i)));
    table->setCellWidget(i, 1, sendButton());
  }
  table->installEventFilter(this);
  // A wrapped phrase's row follows the column's width, which changes with
  // where the column goes (beside the table, or in its place).
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  fitRowsToSendButtons();
  isok = true;
}

void Init_ui_kjy::fitRowsToSendButtons()
{
  QTableWidget *table = ui->tabw_kjy;
  const QWidget *button = nullptr;
  for (int i = 0; i < table->rowCount() && !button; ++i)
    button = table->cellWidget(i, 1);
  if (!button)
    return;
  // The table gives a cell widget the cell's text area, which an item's
  // padding in a style sheet makes smaller than the row, and the grid line
  // takes the row's last pixel. It never makes a widget smaller than its
  // minimum size (a style sheet's min-height sets one): in a shorter row the
  // button reaches into the next one.
  QStyleOptionViewItem cell;
  cell.initFrom(table);
  cell.rect = QRect(0, 0, 1000, 1000);
  cell.showDecorationSelected = true;
  const int padding = cell.rect.height() - table->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, table).height();
  const int height = qMax(button->sizeHint().height(), button->minimumHeight()) + padding + (table->showGrid() ? 1 : 0);
  QHeaderView *rows = table->verticalHeader();
  if (rows->minimumSectionSize() == height && rows->defaultSectionSize() == height)
    return;
  // The least height first, which the default height is kept within; the
  // default height goes to every row, and wrapped phrases take theirs back.
  rows->setMinimumSectionSize(height);
  rows->setDefaultSectionSize(height);
  table->resizeRowsToContents();
}

void Init_ui_kjy::cellChanged(int, int)
{
  QTableWidget *table = ui->tabw_kjy;
  table->resizeRowsToContents();
  if (!isok)
    return;
  QString text;
  const int rows = table->rowCount();
  for (int i = 0; i < rows; ++i) {
    // A row never typed into has no item, and is left out entirely.
    if (const QTableWidgetItem *item = table->item(i, 0)) {
      text += item->text();
      if (i != rows - 1)
        text += QStringLiteral("\r\n");
    }
  }
  if (m_fileUnreadable) {
    diagnostic(QStringLiteral("%1 could not be read when the panel opened, so it is not written").arg(path));
    return;
  }
  try {
    m_file.write(path, text);
  } catch (const std::exception &e) {
    // The table keeps the text; the next successful write stores it.
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_ui_kjy::add_line()
{
  QTableWidget *table = ui->tabw_kjy;
  table->setRowCount(table->rowCount() + 1);
  table->setCellWidget(table->rowCount() - 1, 1, sendButton());
  fitRowsToSendButtons(); // the first button, when the table had no rows
}

void Init_ui_kjy::sub_line()
{
  QTableWidget *table = ui->tabw_kjy;
  if (table->rowCount() > 0)
    table->setRowCount(table->rowCount() - 1);
}

void Init_ui_kjy::cb_state_changed(int state)
{
  const auto *box = qobject_cast<QCheckBox *>(sender());
  if (state == Qt::Checked && box) {
    if (box == ui->cb_enter)
      ui->cb_ctrl_enter->setChecked(false);
    else
      ui->cb_enter->setChecked(false);
  }
  writeSendMode();
}

void Init_ui_kjy::writeSendMode()
{
  try {
    SendModeSetting::of(setPath).set(sendKey());
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_ui_kjy::send_message()
{
  if (m_send && m_send->isRunning()) {
    showNotice(PhraseSend::refusedWhileBusy());
    return;
  }
  QTableWidget *table = ui->tabw_kjy;
  // The row is where the pressed button sits now; rows come and go at the end.
  const auto *button = qobject_cast<QWidget *>(sender());
  const int row = button && table->viewport()->isAncestorOf(button) ? table->indexAt(button->mapTo(table->viewport(), QPoint(0, 0))).row()
                                                                    : -1;
  sendRow(row);
}

void Init_ui_kjy::sendRow(int row)
{
  if (m_send && m_send->isRunning()) {
    showNotice(PhraseSend::refusedWhileBusy());
    return;
  }
  QTableWidget *table = ui->tabw_kjy;
  wechatHwnd = qjbl::get_hwnd();
  PhraseSend::Outgoing outgoing;
  outgoing.row = row;
  std::optional<PhraseFill> fill;
  if (const QTableWidgetItem *item = row >= 0 ? table->item(row, 0) : nullptr) {
    fill.emplace(item->text(), m_parts.customer ? m_parts.customer->fields() : CustomerFields());
    outgoing.message = fill->text();
    outgoing.holdsNotes = fill->holdsNotes();
  }
  if (m_parts.customer)
    outgoing.customer = m_parts.customer->shownCustomer();
  outgoing.chat = wechatHwnd;
  outgoing.sendKey = sendKey();
  showNotice(QString());
  // With no customer shown there is nothing to fill in: the send refuses a
  // phrase that needs a customer's notes, and says why.
  if (!fill || fill->gaps().isEmpty() || (outgoing.holdsNotes && !outgoing.customer)) {
    startSend(std::move(outgoing));
    return;
  }
  // What could not be filled is not sent as it stands without the agent's
  // say. The chat and the customer stay those of the press: the send guard
  // still checks that the chat shows that customer when it goes.
  auto *check = new PhraseCheck(*fill, window);
  check->setAttribute(Qt::WA_DeleteOnClose);
  m_check = check;
  connect(check, &QDialog::accepted, this, [this, check, outgoing]() mutable {
    outgoing.message = check->message();
    startSend(std::move(outgoing));
  });
  connect(check, &QDialog::rejected, this, [this] { showNotice(QStringLiteral("没有发送。")); });
  check->open();
}

void Init_ui_kjy::startSend(PhraseSend::Outgoing outgoing)
{
  if (m_send && m_send->isRunning()) {
    showNotice(PhraseSend::refusedWhileBusy());
    return;
  }
  // The last send may still be on the call stack (a send started from
  // sendFinished), so it goes once control is back in the event loop.
  if (m_send)
    m_send.release()->deleteLater();
  m_send = std::make_unique<PhraseSend>(std::move(outgoing), m_parts.desktop ? *m_parts.desktop : m_ownDesktop, m_parts.probe,
                                        [this](bool delivered, const QString &notice) { finishSend(delivered, notice); });
  m_send->start();
}

moni::SendKey Init_ui_kjy::sendKey() const
{
  return ui->cb_enter->isChecked() ? moni::SendKey::Enter : ui->cb_ctrl_enter->isChecked() ? moni::SendKey::CtrlEnter : moni::SendKey::None;
}

void Init_ui_kjy::finishSend(bool delivered, const QString &notice)
{
  showNotice(notice);
  emit sendFinished(delivered);
}

void Init_ui_kjy::showNotice(const QString &text)
{
  if (!m_notice)
    return;
  m_notice->setText(text);
  m_notice->setVisible(!text.isEmpty());
}

QString Init_ui_kjy::notice() const
{
  return m_notice ? m_notice->text() : QString();
}

void Init_ui_kjy::focusPhrases()
{
  QTableWidget *table = ui->tabw_kjy;
  if (table->currentRow() < 0 && table->rowCount() > 0)
    table->setCurrentCell(0, 0);
  table->setFocus(Qt::ShortcutFocusReason);
}

void Init_ui_kjy::backToChat()
{
  const desktop::WindowHandle chat = qjbl::get_hwnd();
  if (!chat)
    return;
  try {
    desktop::Connection &connection = m_parts.desktop ? *m_parts.desktop : m_ownDesktop;
    connection.get().activateWindow(chat);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}

QString Init_ui_kjy::preview(int row) const
{
  const QTableWidgetItem *item = row >= 0 ? ui->tabw_kjy->item(row, 0) : nullptr;
  if (!item)
    return QString();
  const PhraseFill fill(item->text(), m_parts.customer ? m_parts.customer->fields() : CustomerFields());
  const std::optional<QString> customer = m_parts.customer ? m_parts.customer->shownCustomer() : std::nullopt;
  const QString to = customer ? QStringLiteral("发给“%1”:").arg(customer->toHtmlEscaped()) : QStringLiteral("(还没有显示客户)");
  return QStringLiteral("<b>%1</b><br>%2").arg(to, fill.html());
}

void Init_ui_kjy::updatePreview()
{
  if (!m_preview)
    return;
  const QString shown = preview(ui->tabw_kjy->currentRow());
  m_preview->setText(shown);
  m_preview->setVisible(!shown.isEmpty());
}

QString Init_ui_kjy::message_formatting(const QString &text) const
{
  return m_parts.customer ? fillPlaceholders(text, m_parts.customer->fields()) : text;
}
