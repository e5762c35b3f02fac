#pragma once
#include <QStringList>
#include <optional>

// Command-line helps for describing a chat program's window in
// datas/chat_programs.ini, without a debugger:
//   --show-front [--count N]   prints the window in front once a second: its
//                              handle, title, class, client rectangle, and the
//                              rule that accepts it;
//   --capture-front X,Y,W,H FILE.png [--delay S]
//                              after S seconds (3 by default, time to bring
//                              the chat to the front) saves what the window in
//                              front shows in that region of its client area.
// Returns the exit code when the arguments ask for one of them, else nothing.
std::optional<int> runWindowTool(const QStringList &arguments);
