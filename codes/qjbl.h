#pragma once
#include <QtGlobal>

// The handle of the current chat window, shared by the whole process: the
// watcher thread publishes it, the GUI thread reads it when a phrase is sent.
// One machine word, read and written atomically; 0 until a chat window is seen.
namespace qjbl {

void set_hwnd(quintptr hwnd);
quintptr get_hwnd();

} // namespace qjbl
