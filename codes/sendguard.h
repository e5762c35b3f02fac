#pragma once
#include "../platform/desktop.h"

#include <QString>
#include <functional>
#include <optional>

// The name of the chat partner that the chat window `chat` shows right now, as far as
// recognition can tell from its pixels or title; nothing when it cannot tell (yet).
// Called on the GUI thread when a phrase holding a customer's notes is about to be
// pasted: the phrase goes only into the chat of the customer whose notes it holds.
using ChatNameProbe = std::function<std::optional<QString>(desktop::WindowHandle chat)>;
