#pragma once
#include "codes/keysequence.h"

#include <QString>
#include <optional>

// The send mode the phrase panel and the settings window keep between runs
// (datas/changed.json): a compact JSON object of the two send-mode boxes'
// check states, {"Enter键":2|0,"Ctrl_Enter键":2|0}.
namespace sendmodefile {

// The stored mode: Ctrl+Enter when its box is checked (it wins when both
// are), else Enter when its box is, else none. Nothing when the file is
// missing, unreadable or not such an object; that is no error.
std::optional<moni::SendKey> read(const QString &path);

// Replaces the file with `mode` in one step. Throws FileWriteError.
void write(const QString &path, moni::SendKey mode);

} // namespace sendmodefile
