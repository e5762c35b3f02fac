#include "codes/sending/phrasesend.h"

#include "codes/moni.h"
#include "codes/support/diagnostic.h"

#include <QTimer>
#include <exception>
#include <utility>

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

QString fillPlaceholders(QString text, const CustomerFields &fields, bool *filled)
{
  const PhraseFill fill(text, fields);
  if (filled)
    *filled = fill.holdsNotes();
  return fill.text();
}

PhraseSend::PhraseSend(Outgoing outgoing, desktop::Connection &desktop, ChatNameProbe probe, Finished finished, QObject *parent)
    : QObject(parent)
    , m_outgoing(std::move(outgoing))
    , m_desktop(desktop)
    , m_probe(std::move(probe))
    , m_finished(std::move(finished))
{
}

PhraseSend::~PhraseSend() = default;

QString PhraseSend::refusedWhileBusy()
{
  // One send at a time. A second press meanwhile is not queued (a double
  // click would send twice), but it is answered.
  diagnostic(QStringLiteral("phrase not sent: the last one is still being sent"));
  return kStillSending;
}

void PhraseSend::start()
{
  m_running = true;
  if (!m_outgoing.message) {
    refuse(kNoPhrase, QStringLiteral("row %1 holds no phrase yet").arg(m_outgoing.row + 1));
    return;
  }
  desktop::Desktop *desk = nullptr;
  try {
    desk = &m_desktop.get();
  } catch (const std::exception &e) {
    refuse(kNoDesktop, QString::fromUtf8(e.what()));
    return;
  }

  // Without a chat window to paste into, the message waits on the clipboard
  // for the user to paste by hand; no key is pressed into whatever is in front.
  QString missing;
  QString missingDetail;
  if (m_outgoing.chat == 0) {
    missing = kNoChatWindow;
    missingDetail = QStringLiteral("no chat window has been recognised yet");
  } else {
    try {
      desk->windowRect(m_outgoing.chat);
    } catch (const std::exception &e) {
      missing = kChatWindowClosed;
      missingDetail = QString::fromUtf8(e.what());
    }
  }
  if (!missing.isEmpty()) {
    try {
      desk->setClipboardText(*m_outgoing.message);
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
  if (!m_outgoing.holdsNotes || !m_probe) {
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

void PhraseSend::checkChatPartner()
{
  std::optional<QString> partner;
  try {
    partner = m_probe(m_outgoing.chat);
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
  QTimer::singleShot(kGuardRetryMs, Qt::PreciseTimer, this, &PhraseSend::checkChatPartner);
}

void PhraseSend::paste()
{
  desktop::Desktop &desk = m_desktop.get();
  m_keys = std::make_unique<Mouse_And_Key>(desk);
  try {
    m_keys->set_text(*m_outgoing.message);
  } catch (const std::exception &e) {
    refuse(kClipboardHeld, QString::fromUtf8(e.what()));
    return;
  }
  const desktop::WindowHandle chat = m_outgoing.chat;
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
    m_keys->play(
        moni::pasteAndSend(m_outgoing.sendKey), [this](const QString &f) { keysDone(f); }, stillInFront);
  });
}

void PhraseSend::keysDone(const QString &failure)
{
  if (failure.isEmpty()) {
    finish(true, QString());
    return;
  }
  refuse((m_leftFront ? kLeftFront : kKeysFailed) + kOnClipboard, failure + QStringLiteral("; the message is on the clipboard"));
}

void PhraseSend::refuse(const QString &shown, const QString &detail)
{
  diagnostic(QStringLiteral("phrase not sent: ") + detail);
  finish(false, shown);
}

void PhraseSend::finish(bool delivered, const QString &notice)
{
  m_running = false;
  // The last thing this send does: what is told may start the next one.
  if (m_finished)
    m_finished(delivered, notice);
}
