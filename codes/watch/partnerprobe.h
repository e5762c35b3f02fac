#pragma once
#include "platform/desktop.h"

#include <QString>
#include <optional>

class ChatRecognizer;
class ChatRules;

// The send guard's look at a chat window: who it shows right now, judged on
// the GUI thread from a fresh look at it. A title-named chat gives the name
// in its title; any other gives the name that recognition handed over for
// the same pixels of its name area.
class PartnerProbe
{
public:
  // `rules` and `desktop` belong to the caller and outlive this; the rules
  // are read at every call, so rules taken anew count at once.
  PartnerProbe(const ChatRules &rules, desktop::Connection &desktop)
      : m_rules(rules)
      , m_desktop(desktop)
  {
  }

  // The recognition step whose handed-over names are asked; none: only
  // titles tell.
  void setRecognizer(const ChatRecognizer *recognizer) { m_recognizer = recognizer; }

  // Who `chat` shows; nothing for a window no rule takes for a chat, a name
  // area that shows no name, or pixels that no name was handed over for.
  // Throws DesktopError.
  std::optional<QString> nameShownIn(desktop::WindowHandle chat) const;
  std::optional<QString> operator()(desktop::WindowHandle chat) const { return nameShownIn(chat); }

private:
  const ChatRules &m_rules;
  desktop::Connection &m_desktop;
  const ChatRecognizer *m_recognizer = nullptr;
};
