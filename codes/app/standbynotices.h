#pragma once
#include <QString>

class NoticeBox;
class QWidget;

// What the panel says at its start about the copies in standby/.
namespace standbynotices {

// The workbook `workbook` could not be read (`readError`, the reader's own
// words): nothing is written to it, and where the last backup is, with a
// button that opens `standby`.
NoticeBox *unreadableWorkbook(QWidget *parent, const QString &workbook, const QString &standby, const QString &readError);
// Edits that an earlier run could only keep in copies in `standby`, not yet
// seen (as `seenList` records): the box offers to open the newest copy and
// the folder, and once the user has opened one or said 知道了 they count as
// seen. Null when there are none.
NoticeBox *unsavedCopies(QWidget *parent, const QString &standby, const QString &seenList);

} // namespace standbynotices
