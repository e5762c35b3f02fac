#pragma once
#include "platform/desktop.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

// The name of the chat partner that the chat window `chat` shows right now, as far as
// recognition can tell from its pixels or title; nothing when it cannot tell (yet).
// Called on the GUI thread when a phrase holding a customer's notes is about to be
// pasted: the phrase goes only into the chat of the customer whose notes it holds.
using ChatNameProbe = std::function<std::optional<QString>(desktop::WindowHandle chat)>;

// What sending a phrase needs to know of the customer panel, on the GUI thread.
class SendContext
{
public:
  virtual ~SendContext() = default;

  // The customer's labels and values, in table order, for the [label]
  // placeholders.
  virtual QVector<QPair<QString, QString>> customerFields() const = 0;
  // The name of the customer shown; nothing while none is.
  virtual std::optional<QString> shownCustomer() const = 0;
  // The desktop that phrases are pasted and sent through. Throws
  // DesktopError when there is none to connect to.
  virtual desktop::Desktop &sendDesktop() = 0;
  // Tells who a chat window shows; empty when no one can tell, and then
  // phrases are sent unchecked.
  virtual ChatNameProbe partnerProbe() const = 0;
};
