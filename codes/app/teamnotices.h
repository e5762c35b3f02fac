#pragma once
#include <QString>

class NoticeBox;
class QWidget;

// What the panel says at its start about team mode.
namespace teamnotices {

// The settings name a team's server, but its copy on this machine could not
// be opened: the panel works on the workbook this run, and says so plainly,
// so that no one takes their edits for the team's.
NoticeBox *teamModeOff(QWidget *parent, const QString &reason);
// The settings name a team's server, and this build has no team mode.
NoticeBox *teamModeNotBuilt(QWidget *parent);

} // namespace teamnotices
