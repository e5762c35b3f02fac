#pragma once
#include "codes/watch/chatrules.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <stdexcept>

// A rule that cannot stand in datas/chat_programs.ini as it is: a value with
// ';' or '#' (which start a comment there) or a line break, spaces at either
// end (which the reader drops), or another that would not read back as the
// same rule. what() names the field.
class RuleNotWritable : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// `file`, the bytes of a chat programs file, with `rule` written as the group
// named rule.program, the way a person would edit it: where the group stands,
// its field lines are replaced in place (a comment after a value stays) and
// the missing ones go after its last field; the group's comment lines, every
// other group and line, the byte-order mark and the line ends stay as they
// were. Without such a group, a new one is added at the end, after a comment
// line that says 设置 wrote it. Throws RuleNotWritable.
QByteArray withRule(const QByteArray &file, const ChatRule &rule);

// Writes `rule` into the file `path` as withRule() does, making the file (and
// its folder) when there is none. The file is replaced in one step, so a
// failure leaves it as it was. Throws RuleNotWritable, or FileWriteError
// naming the file and the reason.
void writeRule(const QString &path, const ChatRule &rule);

// The rule that makes the panel read the partner's name at `region` (client
// pixels at 100%) in a window with `facts`. For a window that `matched`, a
// rule of `rules`, accepts: that rule with the region in place of its header
// band, area or title. For a window no rule knows: a new rule named after its
// program (its file name without ".exe", or its class when the program is not
// known), made unique among `rules`, for its exact title and class, and its
// program when known.
ChatRule ruleForMarkedName(const ChatRules &rules, const WindowFacts &facts, const ChatRule *matched, const QRect &region);
