#include "codes/moni.h"

#include <QTimer>
#include <exception>

namespace {
// How long a window may take to come to the front, and how often to look.
constexpr qint64 kActivationTimeoutMs = 1000;
constexpr int kActivationPollMs = 2;
} // namespace

using moni::KeyStep;

Mouse_And_Key::Mouse_And_Key(desktop::Desktop &desk, QObject *parent)
    : QObject(parent)
    , m_desktop(desk)
{
}

Mouse_And_Key::~Mouse_And_Key()
{
  // A sequence cut short (the panel went away mid-send) must not leave Ctrl
  // held down for the whole desktop.
  releaseHeld();
}

void Mouse_And_Key::set_text(const QString &text)
{
  m_desktop.setClipboardText(text);
}

void Mouse_And_Key::set_window_foregGroun(desktop::WindowHandle window, Done done)
{
  m_done = std::move(done);
  m_activating = window;
  try {
    m_desktop.requestActivation(window);
  } catch (const std::exception &e) {
    finish(QString::fromUtf8(e.what()));
    return;
  }
  m_stepClock.start();
  pollForeground();
}

void Mouse_And_Key::pollForeground()
{
  // Waiting for the window manager by looking again on a timer, not by
  // sleeping, keeps the event loop answering meanwhile.
  if (m_desktop.foregroundWindow() == m_activating) {
    finish(QString());
    return;
  }
  if (m_stepClock.elapsed() >= kActivationTimeoutMs) {
    finish(QStringLiteral("window 0x%1 did not come to the front").arg(m_activating, 0, 16));
    return;
  }
  QTimer::singleShot(kActivationPollMs, Qt::PreciseTimer, this, &Mouse_And_Key::pollForeground);
}

void Mouse_And_Key::key_even(int key)
{
  m_desktop.sendKey(key, true);
  m_desktop.sendKey(key, false);
}

void Mouse_And_Key::key_even_zuhe(int key, int modifier, Done done)
{
  play(moni::keyCombination(key, modifier), std::move(done));
}

void Mouse_And_Key::play(std::vector<KeyStep> steps, Done done, Check beforePress)
{
  m_steps = std::move(steps);
  m_next = 0;
  m_done = std::move(done);
  m_beforePress = std::move(beforePress);
  nextStep();
}

void Mouse_And_Key::nextStep()
{
  while (m_next < m_steps.size()) {
    const KeyStep step = m_steps[m_next++];
    if (step.kind == KeyStep::Kind::Pause) {
      m_pauseNs = static_cast<qint64>(step.value) * 1000000;
      m_stepClock.start();
      pauseEnded();
      return;
    }
    try {
      if (step.kind == KeyStep::Kind::Press) {
        if (m_beforePress) {
          const QString refusal = m_beforePress();
          if (!refusal.isEmpty()) {
            finish(refusal);
            return;
          }
        }
        m_desktop.sendKey(step.value, true);
        m_held.append(step.value);
      } else {
        m_desktop.sendKey(step.value, false);
        m_held.removeOne(step.value);
      }
    } catch (const std::exception &e) {
      finish(QString::fromUtf8(e.what()));
      return;
    }
  }
  finish(QString());
}

void Mouse_And_Key::pauseEnded()
{
  // A timer may fire a little early; the pause is never shorter than asked.
  const qint64 left = m_pauseNs - m_stepClock.nsecsElapsed();
  if (left <= 0) {
    nextStep();
    return;
  }
  QTimer::singleShot(static_cast<int>((left + 999999) / 1000000), Qt::PreciseTimer, this, &Mouse_And_Key::pauseEnded);
}

void Mouse_And_Key::finish(const QString &failure)
{
  if (!failure.isEmpty())
    releaseHeld();
  m_steps.clear();
  m_next = 0;
  // The callback may start the next step on this object, so it is taken first.
  Done done = std::move(m_done);
  m_done = nullptr;
  if (done)
    done(failure);
}

void Mouse_And_Key::releaseHeld() noexcept
{
  while (!m_held.isEmpty()) {
    const int key = m_held.takeLast();
    try {
      m_desktop.sendKey(key, false);
    } catch (...) {
      // Nothing more can be done for this key; the others are still released.
    }
  }
}
