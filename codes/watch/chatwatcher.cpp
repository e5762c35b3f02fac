#include "codes/watch/chatwatcher.h"

#include "codes/qjbl.h"
#include "codes/recognition/chatrecognizer.h"
#include "codes/support/diagnostic.h"
#include "codes/watch/chatrules.h"
#include "codes/watch/namecapture.h"

ChatWatcher::ChatWatcher(Options options, const ChatRules &rules, desktop::WindowHandle &chat, const desktop::WindowHandle &panel,
                         Dock dock)
    : m_desktop(std::move(options.desktop))
    , m_passInterval(options.passInterval)
    , m_idleInterval(options.idleInterval)
    , m_wakeOnChange(options.wakeOnChange)
    , m_rules(rules)
    , m_chat(chat)
    , m_panel(panel)
    , m_dock(std::move(dock))
{
}

ChatWatcher::~ChatWatcher()
{
  stop(-1);
}

void ChatWatcher::start()
{
  {
    // Again after a stop: the settings changed, and the watcher goes on.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = false;
    m_finished = false;
  }
  m_thread = std::thread([this] { run(); });
}

void ChatWatcher::run()
{
  std::shared_ptr<desktop::Desktop> desk = m_desktop;
  const bool own = !desk;
  if (own) {
    try {
      desk = desktop::createDesktop(); // its own connection to the display
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
  }
  {
    // From here on a stop request interrupts this desktop's waits.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_desktop = desk;
  }
  while (desk && !m_stopRequested) {
    watchOnce();
    bool waited = false;
    if (m_wakeOnChange) {
      try {
        // With another program in front, only a change matters; a chat in
        // front, or the panel itself, is looked at again soon.
        if (m_elsewhere)
          desk->waitForChange(m_front, m_idleInterval);
        else
          desk->waitForChange(m_chat, m_passInterval);
        waited = true;
      } catch (const std::exception &e) {
        diagnostic(QString::fromUtf8(e.what()));
      }
    }
    if (!waited) {
      // The plain pause, which a stop request still cuts short.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait_for(lock, m_passInterval, [this] { return m_stopRequested.load(); });
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // A desktop made here is released here: on Windows its hooks belong to this thread.
  if (own)
    m_desktop.reset();
  m_finished = true;
  m_wake.notify_all();
}

bool ChatWatcher::stop(int milliseconds)
{
  if (!m_thread.joinable())
    return true;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopRequested = true;
  if (m_desktop)
    m_desktop->interruptWait();
  m_wake.notify_all();
  auto finished = [this] { return m_finished; };
  if (milliseconds < 0)
    m_wake.wait(lock, finished);
  else if (!m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
    return false;
  lock.unlock();
  m_thread.join();
  return true;
}

void ChatWatcher::readName(const ChatRule &rule, const QString &title)
{
  CaptureFacts facts;
  facts.window = static_cast<quintptr>(m_chat);
  facts.ownTexts = rule.ownTextsIn(title);
  if (rule.nameSource() == ChatRule::NameSource::Title) {
    m_recognizer->fromTitle(rule.nameFromTitle(title), facts);
    return;
  }
  const std::optional<NameCapture> capture = captureName(rule, *m_desktop, m_chat);
  // A dimming layer over the window (a dialog or a menu of the program's
  // own) takes the name's contrast down: such a header names no one.
  const bool dimmed = capture && capture->header && m_dimming.dimmed(static_cast<quintptr>(m_chat), capture->image);
  const bool shown = capture && !dimmed;
  // Said once per window: a window too small to show the name, or a header
  // with no conversation open, or with something over it.
  if (!shown && m_nameMissing != m_chat)
    diagnostic(rule.nameSource() == ChatRule::NameSource::Region
                   ? QStringLiteral("the chat window is too small to show the partner's name; enlarge it")
                   : QStringLiteral("no partner's name was found in the chat window's header (no conversation open, or "
                                    "something over it?)"));
  m_nameMissing = shown ? 0 : m_chat;
  if (!shown) {
    m_recognizer->noName();
    return;
  }
  facts.atMargin = capture->atMargin;
  m_recognizer->fromCapture(capture->image, capture->header, facts);
}

void ChatWatcher::watchOnce()
{
  m_elsewhere = false;
  try {
    look();
    m_lastFailure.clear();
  } catch (const std::exception &e) {
    // A failure that stays (another program in front before any chat was
    // seen: no rectangle to hide from) is written once, not on every pass.
    const QString text = QString::fromUtf8(e.what());
    if (text != m_lastFailure)
      diagnostic(text);
    m_lastFailure = text;
  }
}

void ChatWatcher::look()
{
  const desktop::WindowHandle front = m_desktop->foregroundWindow();
  if (!front)
    return;
  // The user works in the panel itself, or has its handle in front: what
  // they do there is no reason to move or hide the panel.
  if (front == m_panel || front == m_handle)
    return;
  const WindowFacts facts = m_rules.factsOf(*m_desktop, front);
  const QString &title = facts.title;
  if (const ChatRule *rule = m_rules.ruleFor(facts)) {
    m_chat = front;
    qjbl::set_hwnd(m_chat);
    const desktop::WindowRect r = m_desktop->windowRect(m_chat);
    if (!m_stopRequested)
      m_dock(r.left + rule->xx, r.top + rule->yy, r.right - r.left + rule->ww, r.bottom - r.top + rule->hh, true);
    // Docked first: the GUI thread shows this pass's customer beside the window.
    readName(*rule, title);
    return;
  }
  m_front = front;
  m_elsewhere = true;
  m_dimming.forget();
  // Another program: hide the panel. While no chat window has been seen, or
  // after it closed, its rectangle cannot be read and the panel stays.
  const desktop::WindowRect r = m_desktop->windowRect(m_chat);
  if (!m_stopRequested)
    m_dock(r.left, r.top, r.right - r.left, r.bottom - r.top, false);
}
