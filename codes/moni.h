#pragma once
#include "platform/desktop.h"
#include "codes/keysequence.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <vector>

// Clipboard text, bringing a window to the front, and synthesised key presses,
// over the desktop seam. The pauses between key events run on timers, never
// by sleeping: on X11 the clipboard's owner (this process) must answer the
// chat program's paste request from the GUI thread's event loop meanwhile.
// Used on the GUI thread; one instance per send, as it keeps the sequence in
// progress.
class Mouse_And_Key : public QObject
{
public:
  // Called once a step has ended: with an empty text when it went through,
  // else with what failed.
  using Done = std::function<void(const QString &failure)>;
  // Called before every key press; a non-empty text stops the sequence there.
  using Check = std::function<QString()>;

  explicit Mouse_And_Key(desktop::Desktop &desk, QObject *parent = nullptr);
  // Releases the keys that a sequence cut short still holds down.
  ~Mouse_And_Key() override;

  // Puts the text on the clipboard as Unicode text. Throws DesktopError.
  void set_text(const QString &text);
  // Asks for the window to come to the front and calls `done` once it is
  // there, or with the failure when the request fails or the window is not
  // in front within a second.
  void set_window_foregGroun(desktop::WindowHandle window, Done done);
  // Presses and at once releases the key. Throws DesktopError.
  void key_even(int key);
  // Presses the modifier and the key, and after a pause releases the key and
  // then the modifier; calls `done` at the end.
  void key_even_zuhe(int key, int modifier, Done done);
  // Plays the steps in order, pausing where they say; calls `done` at the end
  // or at the first failure, with every key pressed so far released again.
  void play(std::vector<moni::KeyStep> steps, Done done, Check beforePress = {});

private:
  void nextStep();
  void pauseEnded();
  void pollForeground();
  void finish(const QString &failure);
  void releaseHeld() noexcept;

  desktop::Desktop &m_desktop;
  std::vector<moni::KeyStep> m_steps;
  size_t m_next = 0;
  Done m_done;
  Check m_beforePress;
  QVector<int> m_held; // keys pressed and not yet released, in pressing order
  QElapsedTimer m_stepClock;
  qint64 m_pauseNs = 0;
  desktop::WindowHandle m_activating = 0;
};
