#pragma once
// The key presses and pauses of pasting and sending a message, as plain data
// without Qt, so that every desktop plays the very same sequence: the panel
// through Mouse_And_Key with timers, the Windows test under Wine directly.
#include <vector>

namespace moni {

// Windows virtual-key codes.
constexpr int kKeyEnter = 0x0D;
constexpr int kKeyControl = 0x11;
constexpr int kKeyV = 0x56;

// The pause inside a key combination, between the main key's press and its
// release: some programs miss a combination released at once.
constexpr int kCombinationPauseMs = 20;
// The pause between the paste and the send key: the chat program needs a
// moment to take the pasted text into its input box.
constexpr int kPastePauseMs = 100;

struct KeyStep
{
  enum class Kind { Press, Release, Pause };
  Kind kind;
  int value; // a virtual-key code, or milliseconds for a pause
  bool operator==(const KeyStep &o) const { return kind == o.kind && value == o.value; }
};

// How a pasted message is sent: not at all (it waits in the chat's input box),
// with Enter, or with Ctrl+Enter.
enum class SendKey { None, Enter, CtrlEnter };

// A key pressed and at once released.
inline std::vector<KeyStep> keyTap(int key)
{
  return {{KeyStep::Kind::Press, key}, {KeyStep::Kind::Release, key}};
}

// The modifier pressed, the main key pressed, a pause, the main key released,
// the modifier released.
inline std::vector<KeyStep> keyCombination(int key, int modifier)
{
  return {{KeyStep::Kind::Press, modifier},
          {KeyStep::Kind::Press, key},
          {KeyStep::Kind::Pause, kCombinationPauseMs},
          {KeyStep::Kind::Release, key},
          {KeyStep::Kind::Release, modifier}};
}

// Ctrl+V, a pause, then the send key.
inline std::vector<KeyStep> pasteAndSend(SendKey send)
{
  std::vector<KeyStep> steps = keyCombination(kKeyV, kKeyControl);
  steps.push_back({KeyStep::Kind::Pause, kPastePauseMs});
  std::vector<KeyStep> last;
  if (send == SendKey::Enter)
    last = keyTap(kKeyEnter);
  else if (send == SendKey::CtrlEnter)
    last = keyCombination(kKeyEnter, kKeyControl);
  steps.insert(steps.end(), last.begin(), last.end());
  return steps;
}

} // namespace moni
