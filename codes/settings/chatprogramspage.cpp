/*
 * Shows what the rules make of one chat window, lets the user choose another by a countdown, and
 * turns a rectangle marked on the window's picture into a rule. The window comes from the probe's
 * lastChat until one is picked; showChatWindow then reads it afresh and is what fills m_chatFacts.
 * Marking spans several turns of the event loop (hiding, capture, dialog, writing), so it works on
 * m_markedWindow and m_markedFacts, copies that a later change of the shown window leaves alone.
 */
#include "codes/settings/chatprogramspage.h"

#include "codes/settings/namemarker.h"
#include "codes/support/diagnostic.h"
#include "codes/watch/chatrulesfile.h"
#include "platform/screenpixels.h"
#include "ui_ui_settings.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>

using settingsstyle::say;

namespace {

// Whether `window` is one of this program's own: the panel, this window or
// another of them.
bool isOwnWindow(desktop::WindowHandle window)
{
  const QWindowList windows = QGuiApplication::allWindows();
  // handle() is asked first because winId() would create a native window for a QWindow that has
  // none yet.
  return std::any_of(windows.begin(), windows.end(), [window](QWindow *own) { return own->handle() && own->winId() == window; });
}

const QString kUnread = QStringLiteral("未读出");

const QString kNoPicture = QStringLiteral("没能截取这个窗口的画面。请确认它没有最小化、没被锁屏挡住,再点「标出名字位置」。");

} // namespace

ChatProgramsPage::ChatProgramsPage(Ui_Settings &ui, QWidget *window, const QString &chatProgramsPath, desktop::Desktop &desktop,
                                   QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
    , m_window(window)
    , m_chatProgramsPath(chatProgramsPath)
    , m_desktop(desktop)
    , m_result(new DetailsLine(ui.lb_chatProgramsResult, ui.bt_chatProgramsDetails, ui.lb_chatProgramsDetails))
    , m_pickTimer(new QTimer(this))
{
  connect(m_pickTimer, &QTimer::timeout, this, &ChatProgramsPage::pickCountdown);
  connect(m_ui.bt_pickWindow, &QPushButton::clicked, this, &ChatProgramsPage::pickWindow);
  connect(m_ui.bt_markName, &QPushButton::clicked, this, &ChatProgramsPage::markName);
  showChatWindow();
}

void ChatProgramsPage::setProbe(ChatProgramsProbe probe)
{
  m_probe = std::move(probe);
  m_chatWindow = m_probe.lastChat ? m_probe.lastChat() : 0;
  // A new probe drops an earlier pick, so the page follows the panel's last chat again.
  m_chatWindowPicked = false;
  showChatWindow();
}

void ChatProgramsPage::windowActivated()
{
  // Showing the window during a countdown would overwrite the seconds in the note and could enable
  // bt_markName again.
  if (m_pickTimer->isActive())
    return;
  // A picked window stays until the next pick or setProbe; otherwise the page moves on with the
  // panel.
  if (!m_chatWindowPicked && m_probe.lastChat)
    m_chatWindow = m_probe.lastChat();
  showChatWindow();
}

ChatRules ChatProgramsPage::chatRules() const
{
  if (m_probe.rules)
    return m_probe.rules();
  // The file's problems are the panel's to report, which reads it too.
  QStringList problems;
  return ChatRules::withFile(m_chatProgramsPath, &problems);
}

void ChatProgramsPage::showChatWindow()
{
  // Emptied first, so that neither the early return nor an exception below leaves another window's
  // facts on the page or bt_markName enabled.
  for (QLineEdit *field : {m_ui.le_chatTitle, m_ui.le_chatClass, m_ui.le_chatProcess, m_ui.le_chatRule, m_ui.le_chatName})
    field->clear();
  m_ui.bt_markName->setEnabled(false);
  if (!m_chatWindow) {
    say(m_ui.lb_chatWindowNote, QStringLiteral("面板还没有停靠过聊天窗口。请点「选择窗口」,再切换到聊天窗口。"), settingsstyle::kNote);
    return;
  }
  try {
    const ChatRules rules = chatRules();
    WindowFacts facts = rules.factsOf(m_desktop, m_chatWindow);
    // Shown even where no rule asks for it; a rule written for the window names it.
    if (facts.process.isEmpty())
      facts.process = m_desktop.windowProcess(m_chatWindow);
    const ChatRule *rule = rules.ruleFor(facts);
    std::optional<QString> name;
    // The probe can also answer for names read from pixels. Without it only a title rule yields a
    // name here, and a window whose rule reads pixels shows kUnread.
    if (rule && m_probe.nameShownIn)
      name = m_probe.nameShownIn(m_chatWindow);
    else if (rule && rule->nameSource() == ChatRule::NameSource::Title)
      name = rule->nameFromTitle(facts.title);
    m_ui.le_chatTitle->setText(facts.title);
    m_ui.le_chatClass->setText(facts.className);
    m_ui.le_chatProcess->setText(facts.process);
    m_ui.le_chatRule->setText(rule ? rule->program : QStringLiteral("没有规则"));
    m_ui.le_chatName->setText(name && !name->isEmpty() ? *name : kUnread);
    // setText leaves the cursor at the end, which would scroll a long title to its tail; position
    // 0 shows its beginning.
    for (QLineEdit *field : {m_ui.le_chatTitle, m_ui.le_chatClass, m_ui.le_chatProcess})
      field->setCursorPosition(0);
    // Stored only once every read above has succeeded. After a failure the older facts remain, but
    // bt_markName is disabled, so markName does not use them.
    m_chatFacts = facts;
    m_ui.bt_markName->setEnabled(true);
    say(m_ui.lb_chatWindowNote, m_chatWindowPicked ? QStringLiteral("这是选择的窗口。") : QStringLiteral("这是面板最近停靠的聊天窗口。"),
        settingsstyle::kNote);
  } catch (const std::exception &e) {
    // Written once per window: the page is shown again at every activation.
    if (m_unseenWindow != m_chatWindow)
      diagnostic(QString::fromUtf8(e.what()));
    m_unseenWindow = m_chatWindow;
    say(m_ui.lb_chatWindowNote, QStringLiteral("看不到这个窗口了(也许已经关闭),请点「选择窗口」重新选。"));
  }
}

void ChatProgramsPage::pickWindow()
{
  if (m_pickTimer->isActive())
    return;
  m_result->say(QString());
  m_ui.bt_pickWindow->setEnabled(false);
  m_ui.bt_markName->setEnabled(false);
  // With the default tick of 1000 ms the note says 3, then 2 and 1 after the first two ticks; the
  // third tick brings m_pickLeft to 0 and takes the window in front, 3 seconds after the press.
  m_pickLeft = 3;
  say(m_ui.lb_chatWindowNote, QStringLiteral("%1 秒内请切换到聊天窗口").arg(m_pickLeft), settingsstyle::kNote);
  m_pickTimer->start(m_pickTick);
}

void ChatProgramsPage::pickCountdown()
{
  if (--m_pickLeft > 0) {
    say(m_ui.lb_chatWindowNote, QStringLiteral("%1 秒内请切换到聊天窗口").arg(m_pickLeft), settingsstyle::kNote);
    return;
  }
  // The timer repeats, so it has to be stopped here; while it is active, windowActivated and
  // pickWindow return at once.
  m_pickTimer->stop();
  m_ui.bt_pickWindow->setEnabled(true);
  const desktop::WindowHandle front = m_desktop.foregroundWindow();
  // On a failed pick m_chatWindow and m_chatWindowPicked keep their values, and the page goes back
  // to the window it showed before.
  if (!front || isOwnWindow(front)) {
    showChatWindow();
    m_result->say(QStringLiteral("前台仍是 Velinde 自己的窗口,没有选到聊天窗口。请再点「选择窗口」,在 3 秒内切换到聊天窗口。"));
    return;
  }
  m_chatWindow = front;
  m_chatWindowPicked = true;
  showChatWindow();
}

void ChatProgramsPage::markName()
{
  m_result->say(QString());
  showChatWindow(); // the rule is written for the window as it is now
  // showChatWindow reports through the button: it is still disabled when there is no window or its
  // facts could not be read.
  if (!m_ui.bt_markName->isEnabled())
    return;
  // Copied now, since m_chatWindow and m_chatFacts may change while the settings window is hidden
  // or the marking dialog is open.
  m_markedWindow = m_chatWindow;
  m_markedFacts = m_chatFacts;
  bool covered = false;
  try {
    const desktop::WindowRect r = m_desktop.windowRect(m_chatWindow);
    // frameGeometry is in Qt's device-independent pixels, so the window's rectangle goes through
    // logicalRect before the two are compared.
    covered = m_window->isVisible() &&
              m_window->frameGeometry().intersects(logicalRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)));
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    m_result->say(kNoPicture, settingsstyle::kError, QString::fromUtf8(e.what()));
    return;
  }
  if (!covered) {
    takePicture();
    return;
  }
  // The picture is of what the screen shows: the settings window steps aside
  // for it, and the screen is given a moment to show the chat window again.
  m_ui.bt_markName->setEnabled(false);
  m_window->hide();
  // With `this` as context the call is dropped if the page is destroyed within the 400 ms.
  // takePicture reports a failed capture and returns, so the settings window is shown again in
  // that case too.
  QTimer::singleShot(400, this, [this] {
    takePicture();
    m_window->show();
    m_ui.bt_markName->setEnabled(m_chatWindow != 0);
  });
}

void ChatProgramsPage::takePicture()
{
  QImage picture;
  double scale = 1.0;
  try {
    const desktop::WindowRect client = m_desktop.clientRect(m_markedWindow);
    // Only the size of clientRect is used: left 100 and right 900 give a picture 800 wide. The
    // capture starts at 0,0, the client area's own corner.
    picture = m_desktop.captureClient(m_markedWindow, QRect(0, 0, client.right - client.left, client.bottom - client.top));
    scale = m_desktop.displayScale(m_markedWindow);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    m_result->say(kNoPicture, settingsstyle::kError, QString::fromUtf8(e.what()));
    return;
  }
  // A capture can also come back empty without throwing, and a null picture leaves nothing to
  // mark.
  if (picture.isNull()) {
    m_result->say(QStringLiteral("这个窗口没有可截取的画面(也许最小化了)。请把它打开,再点「标出名字位置」。"));
    return;
  }
  auto *marker = new NameMarker(picture, scale, m_window);
  // Only an accepted dialog writes a rule, while `finished` comes for a cancelled one too.
  // deleteLater waits for the event loop, so region() can still be read in the accepted handler.
  connect(marker, &QDialog::accepted, this, [this, marker] { writeMarkedRule(marker->region()); });
  connect(marker, &QDialog::finished, marker, &QObject::deleteLater);
  marker->open();
}

void ChatProgramsPage::writeMarkedRule(const QRect &region)
{
  // Fetched again here, as the rules may have changed while the dialog was open.
  const ChatRules rules = chatRules();
  const ChatRule rule = ruleForMarkedName(rules, m_markedFacts, rules.ruleFor(m_markedFacts), region);
  const QString file = QDir::toNativeSeparators(m_chatProgramsPath);
  try {
    writeRule(m_chatProgramsPath, rule);
  } catch (const RuleNotWritable &e) {
    diagnostic(QString::fromUtf8(e.what()));
    m_result->say(QStringLiteral("这个窗口的标题或类名里有 %1 写不下的字符(例如 ; 或 #),规则没有写入,文件没有改动。"
                                 "请照用户指南在这个文件里手工写这条规则。")
                      .arg(file),
                  settingsstyle::kError, QString::fromUtf8(e.what()));
    return;
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    m_result->say(QStringLiteral("没能写入 %1,文件没有改动。请检查磁盘空间和这个文件能否写入,再标一次。").arg(file), settingsstyle::kError,
                  QString::fromUtf8(e.what()));
    return;
  }
  // Emitted before the page is shown again, so that a directly connected listener that reloads its
  // rules has them ready when showChatWindow asks m_probe.rules.
  emit chatRulesWritten(rule.program);
  showChatWindow();
  // showChatWindow has just filled this field with the rule that takes the window, so comparing
  // the names tells whether the new rule took effect.
  if (m_ui.le_chatRule->text() == rule.program)
    m_result->say(QStringLiteral("规则「%1」已写入 %2:面板在标出的位置读名字(%3,%4 %5×%6)。")
                      .arg(rule.program, file)
                      .arg(region.x())
                      .arg(region.y())
                      .arg(region.width())
                      .arg(region.height()),
                  settingsstyle::kWorks);
  else
    // A window that is never a chat (hidden, a tool window or pop-up, or too
    // small) stays so whatever the rule.
    m_result->say(
        QStringLiteral("规则「%1」已写入 %2,但这个窗口仍不算聊天窗口:它太小、隐藏着,或是工具窗口、弹出窗口。").arg(rule.program, file));
}
