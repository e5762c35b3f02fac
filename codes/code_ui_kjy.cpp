#include "codes/code_ui_kjy.h"

#include "codes/sending/sendmodefile.h"
#include "codes/support/diagnostic.h"
#include "codes/moni.h"
#include "codes/qjbl.h"
#include "ui_ui_kjy.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTimer>
#include <stdexcept>

namespace {

// How long a phrase holding a customer's notes waits for recognition to
// confirm the chat partner, and how often it asks again meanwhile.
constexpr qint64 kGuardWaitMs = 1500;
constexpr int kGuardRetryMs = 100;

// What the panel says when a send stops short.
const QString kOnClipboard = QStringLiteral("消息已放到剪贴板,可手动粘贴。");
const QString kNoPhrase = QStringLiteral("这一行还没有快捷语,没有发送。");
const QString kNoDesktop = QStringLiteral("无法操作桌面,没有发送。");
const QString kNoChatWindow = QStringLiteral("还没有识别到聊天窗口,没有发送。");
const QString kChatWindowClosed = QStringLiteral("聊天窗口已关闭,没有发送。");
const QString kNotInFront = QStringLiteral("聊天窗口无法切换到前台,没有发送。");
const QString kClipboardHeld = QStringLiteral("剪贴板被其他程序占用,没有发送,请稍后再试。");
const QString kLeftFront = QStringLiteral("聊天窗口离开了前台,发送已中止。");
const QString kKeysFailed = QStringLiteral("按键没能发出,发送已中止。");
const QString kNoCustomerShown = QStringLiteral("面板还没有显示客户,含客户资料的快捷语没有发送。");
const QString kOtherPartner = QStringLiteral("聊天窗口里是「%1」,面板显示的是「%2」,为免发错人,没有发送。");
const QString kStillSending = QStringLiteral("上一条快捷语还在发送,这一次没有发送。");
const QString kUnknownPartner = QStringLiteral("还认不出聊天窗口里的客户(面板显示的是「%1」),为免发错人,没有发送。");

} // namespace

Init_ui_kjy::Init_ui_kjy(QFrame *window_, Ui_Form *ui_, QMainWindow *main_Window_, Ui_MainWindow *ui_main_,
                         SendContext *context)
    : window(window_)
    , ui(ui_)
    , main_Window(main_Window_)
    , ui_main(ui_main_)
    , m_context(context)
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
}

Init_ui_kjy::~Init_ui_kjy() = default;

void Init_ui_kjy::set()
{
  connect(ui->tabw_kjy, &QTableWidget::cellChanged, this, &Init_ui_kjy::cellChanged);
  connect(ui->cb_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->cb_ctrl_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->bt_addLine, &QPushButton::clicked, this, &Init_ui_kjy::add_line);
  connect(ui->bt_subLine, &QPushButton::clicked, this, &Init_ui_kjy::sub_line);

  // A missing or unreadable choice leaves both boxes unchecked, silently.
  // Checking a box writes the file again, which the reader has closed by
  // then: Windows cannot replace a file that is still open.
  const std::optional<moni::SendKey> saved = sendmodefile::read(setPath);
  if (saved == moni::SendKey::Enter)
    ui->cb_enter->setChecked(true);
  else if (saved == moni::SendKey::CtrlEnter)
    ui->cb_ctrl_enter->setChecked(true);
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
  if (watched == ui->tabw_kjy) {
    // A style sheet or font that reaches the table has reached its buttons
    // first, and given them their new size.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
      fitRowsToSendButtons();
    return false;
  }
  auto *button = qobject_cast<QPushButton *>(watched);
  if (!button || !button->isEnabled() ||
      (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease))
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
    // Never write over a phrase file that could not be read.
    m_fileUnreadable = true;
    diagnostic(QString::fromUtf8(e.what()) + QStringLiteral("; phrases will not be saved"));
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
  const moni::SendKey mode = ui->cb_enter->isChecked()        ? moni::SendKey::Enter
                             : ui->cb_ctrl_enter->isChecked() ? moni::SendKey::CtrlEnter
                                                              : moni::SendKey::None;
  try {
    sendmodefile::write(setPath, mode);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_ui_kjy::send_message()
{
  if (m_sending) {
    // One send at a time. A second press meanwhile is not queued (a double
    // click would send twice), but it is answered.
    showNotice(kStillSending);
    diagnostic(QStringLiteral("phrase not sent: the last one is still being sent"));
    return;
  }
  QTableWidget *table = ui->tabw_kjy;
  wechatHwnd = qjbl::get_hwnd();
  // The row is where the pressed button sits now; rows come and go at the end.
  const auto *button = qobject_cast<QWidget *>(sender());
  const int row = button && table->viewport()->isAncestorOf(button)
                      ? table->indexAt(button->mapTo(table->viewport(), QPoint(0, 0))).row()
                      : -1;
  const QTableWidgetItem *item = row >= 0 ? table->item(row, 0) : nullptr;

  m_sending = true;
  showNotice(QString());
  if (!item) {
    refuse(kNoPhrase, QStringLiteral("row %1 holds no phrase yet").arg(row + 1));
    return;
  }
  m_outgoing = Outgoing();
  m_outgoing.message = fillPlaceholders(item->text(), &m_outgoing.holdsNotes);
  if (m_context)
    m_outgoing.customer = m_context->shownCustomer();
  m_outgoing.sendKey = ui->cb_enter->isChecked()        ? moni::SendKey::Enter
                       : ui->cb_ctrl_enter->isChecked() ? moni::SendKey::CtrlEnter
                                                        : moni::SendKey::None;

  desktop::Desktop *desk = nullptr;
  try {
    desk = &sendDesktop();
  } catch (const std::exception &e) {
    refuse(kNoDesktop, QString::fromUtf8(e.what()));
    return;
  }

  // Without a chat window to paste into, the message waits on the clipboard
  // for the user to paste by hand; no key is pressed into whatever is in front.
  QString missing;
  QString missingDetail;
  if (wechatHwnd == 0) {
    missing = kNoChatWindow;
    missingDetail = QStringLiteral("no chat window has been recognised yet");
  } else {
    try {
      desk->windowRect(wechatHwnd);
    } catch (const std::exception &e) {
      missing = kChatWindowClosed;
      missingDetail = QString::fromUtf8(e.what());
    }
  }
  if (!missing.isEmpty()) {
    try {
      desk->setClipboardText(m_outgoing.message);
    } catch (const std::exception &e) {
      refuse(kClipboardHeld, missingDetail + QStringLiteral("; and the clipboard: ") + QString::fromUtf8(e.what()));
      return;
    }
    refuse(missing + kOnClipboard, missingDetail + QStringLiteral("; the message is on the clipboard"));
    return;
  }

  // A customer's notes go only into that customer's chat. The check comes
  // before the clipboard, so that such a message is never even offered for
  // pasting while the chat shows someone else.
  const bool guarded = m_outgoing.holdsNotes && m_context && m_context->partnerProbe();
  if (!guarded) {
    paste();
    return;
  }
  if (!m_outgoing.customer) {
    refuse(kNoCustomerShown, QStringLiteral("the phrase holds a customer's notes, but no customer is shown"));
    return;
  }
  m_guardClock.start();
  checkChatPartner();
}

void Init_ui_kjy::checkChatPartner()
{
  std::optional<QString> partner;
  try {
    partner = m_context->partnerProbe()(wechatHwnd);
  } catch (const std::exception &e) {
    diagnostic(QStringLiteral("cannot tell who the chat window shows: ") + QString::fromUtf8(e.what()));
  }
  const QString &customer = *m_outgoing.customer;
  if (partner && *partner == customer) {
    paste();
    return;
  }
  if (m_guardClock.elapsed() >= kGuardWaitMs) {
    // The message was filled from this customer's notes: a panel that has
    // meanwhile caught up with the chat does not make it right for that chat.
    if (partner)
      refuse(kOtherPartner.arg(*partner, customer),
             QStringLiteral("the chat window shows \"%1\", but the phrase holds the notes of \"%2\"").arg(*partner, customer));
    else
      refuse(kUnknownPartner.arg(customer),
             QStringLiteral("the chat partner is not recognised yet; the phrase holds the notes of \"%1\"").arg(customer));
    return;
  }
  // Recognition may catch up meanwhile; the event loop runs on.
  QTimer::singleShot(kGuardRetryMs, Qt::PreciseTimer, this, &Init_ui_kjy::checkChatPartner);
}

void Init_ui_kjy::paste()
{
  desktop::Desktop &desk = sendDesktop();
  // The last send's keys may still be on the call stack (a send started from
  // sendFinished), so they go once control is back in the event loop.
  if (m_keys)
    m_keys.release()->deleteLater();
  m_keys = std::make_unique<Mouse_And_Key>(desk);
  m_leftFront = false;
  try {
    m_keys->set_text(m_outgoing.message);
  } catch (const std::exception &e) {
    refuse(kClipboardHeld, QString::fromUtf8(e.what()));
    return;
  }
  const desktop::WindowHandle chat = wechatHwnd;
  m_keys->set_window_foregGroun(chat, [this, chat, &desk](const QString &failure) {
    if (!failure.isEmpty()) {
      refuse(kNotInFront + kOnClipboard, failure + QStringLiteral("; the message is on the clipboard"));
      return;
    }
    // Every press is checked: a key meant for the chat must not land in a
    // window that the user brought to the front meanwhile.
    auto stillInFront = [this, &desk, chat]() -> QString {
      if (desk.foregroundWindow() == chat)
        return QString();
      m_leftFront = true;
      return QStringLiteral("the chat window 0x%1 left the front").arg(chat, 0, 16);
    };
    m_keys->play(moni::pasteAndSend(m_outgoing.sendKey), [this](const QString &f) { keysDone(f); }, stillInFront);
  });
}

void Init_ui_kjy::keysDone(const QString &failure)
{
  if (failure.isEmpty()) {
    finishSend(true);
    return;
  }
  refuse((m_leftFront ? kLeftFront : kKeysFailed) + kOnClipboard, failure + QStringLiteral("; the message is on the clipboard"));
}

void Init_ui_kjy::refuse(const QString &shown, const QString &detail)
{
  showNotice(shown);
  diagnostic(QStringLiteral("phrase not sent: ") + detail);
  finishSend(false);
}

void Init_ui_kjy::finishSend(bool delivered)
{
  m_sending = false;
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

desktop::Desktop &Init_ui_kjy::sendDesktop()
{
  if (m_context)
    return m_context->sendDesktop();
  if (!m_ownDesktop)
    m_ownDesktop = desktop::createDesktop();
  return *m_ownDesktop;
}

QString Init_ui_kjy::message_formatting(const QString &text) const
{
  return fillPlaceholders(text, nullptr);
}

QString Init_ui_kjy::fillPlaceholders(QString text, bool *filled) const
{
  // One label after another on the result so far: a value holding a later
  // label's placeholder is filled too. Brackets naming no label stay as typed.
  if (!m_context)
    return text;
  for (const auto &[label, value] : m_context->customerFields()) {
    const QString placeholder = QLatin1Char('[') + label + QLatin1Char(']');
    if (!text.contains(placeholder))
      continue;
    if (filled)
      *filled = true;
    text.replace(placeholder, value);
  }
  return text;
}
