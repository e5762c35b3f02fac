#pragma once
#include "codes/keysequence.h"
#include "codes/sending/phrasefill.h"
#include "platform/desktop.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class Mouse_And_Key;

// The name of the chat partner that the chat window `chat` shows right now, as
// far as recognition can tell from its pixels or title; nothing when it cannot
// tell (yet). Asked on the GUI thread when a phrase holding a customer's notes
// is about to be pasted: the phrase goes only into the chat of the customer
// whose notes it holds.
using ChatNameProbe = std::function<std::optional<QString>(desktop::WindowHandle chat)>;

// `text` with every [label] of `fields` replaced by that label's value, one
// label after another on the result so far, so that a value holding a later
// label's placeholder is filled too. Brackets naming no label stay as typed.
// Colour keywords are taken out of the values.
// `filled`, when given, is set once a placeholder was filled.
QString fillPlaceholders(QString text, const CustomerFields &fields, bool *filled = nullptr);

// One press of a phrase's send button: the checks of the chat window and the
// chat partner, the clipboard, the chat window brought to the front, the keys,
// and the end, told through `Finished`. Keys only ever go to the chat window:
// when it is missing, closed or will not come to the front, or leaves the
// front mid-send, no further key is pressed, and the end says why. A phrase
// holding a customer's notes is pasted only into that customer's chat, as the
// probe tells. GUI thread only; its waits run on timers, so the event loop
// goes on meanwhile.
class PhraseSend : public QObject
{
public:
  // What the press sends, fixed at the press.
  struct Outgoing
  {
    std::optional<QString> message;  // placeholders filled; nothing: the row holds no phrase yet
    int row = -1;                    // the phrase's row, for the diagnostic output
    bool holdsNotes = false;         // a placeholder was filled
    std::optional<QString> customer; // the customer shown, whose notes filled it
    desktop::WindowHandle chat = 0;  // the chat window at the press; 0: none seen yet
    moni::SendKey sendKey = moni::SendKey::None;
  };
  // The end of a send: whether the send key (or, with none chosen, the
  // paste) went to the chat window, and what the panel shows about it (empty
  // when it went).
  using Finished = std::function<void(bool delivered, const QString &notice)>;

  // `desktop` outlives this. An empty probe sends a phrase unchecked.
  PhraseSend(Outgoing outgoing, desktop::Connection &desktop, ChatNameProbe probe, Finished finished, QObject *parent = nullptr);
  ~PhraseSend() override;

  // Starts the send; `finished` is called once, perhaps before this returns.
  void start();
  // Whether the send has not ended yet.
  bool isRunning() const { return m_running; }

  // What the panel shows for a press while a send is under way, which sends
  // nothing; the diagnostic output is told too.
  static QString refusedWhileBusy();

private:
  void checkChatPartner();
  void paste();
  void keysDone(const QString &failure);
  // Ends a send that did not reach the chat: the panel shows `shown`, the
  // diagnostic output gets `detail`.
  void refuse(const QString &shown, const QString &detail);
  void finish(bool delivered, const QString &notice);

  Outgoing m_outgoing;
  desktop::Connection &m_desktop;
  ChatNameProbe m_probe;
  Finished m_finished;
  bool m_running = false;
  bool m_leftFront = false;
  QElapsedTimer m_guardClock;
  std::unique_ptr<Mouse_And_Key> m_keys;
};
