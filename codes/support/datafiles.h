#pragma once
#include <QString>

// Every file the program keeps, relative to the folder it is started in.
namespace datafiles {

// The customer workbook: row 1 the labels, column A the chat names.
inline const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
// The quick phrases, one a line.
inline const QString kPhrases = QStringLiteral("./datas/快捷语.txt");
// The send mode the phrase panel keeps between runs.
inline const QString kSendMode = QStringLiteral("datas/changed.json");
// The settings: the recognition engine and service, the team's server and
// the panel's hotkey.
inline const QString kSettings = QStringLiteral("datas/settings.ini");
// What recognition has named, remembered across runs.
inline const QString kRecognitionMemory = QStringLiteral("datas/recognized.json");
// Chat programs that the user describes, beside the built-in ones.
inline const QString kChatPrograms = QStringLiteral("datas/chat_programs.ini");
// The scratch file that shows the last capture of a name area.
#ifdef Q_OS_WIN
inline const QString kCapture = QStringLiteral("datas\\dqyh.png");
#else
inline const QString kCapture = QStringLiteral("datas/dqyh.png"); // the same folder and file
#endif
// The diagnostic lines of the last runs, for a user to send when asking for
// help; the older part is kept beside it as velinde.log.1.
inline const QString kLog = QStringLiteral("datas/velinde.log");
inline constexpr qint64 kLogCap = 1024 * 1024;
// A team's rows kept on this machine, with the edits that wait for the
// server: "datas/team-<id>.sqlite", one file per server address and team, so
// that edits waiting for one are never sent to another.
inline const QString kTeamCachePrefix = QStringLiteral("datas/team-");
// Held while a panel runs in this folder, and where a later start asks it
// to come forward instead of starting a second one.
inline const QString kRunning = QStringLiteral("datas/velinde.running");
inline const QString kShowRequest = QStringLiteral("datas/velinde.show");
// The copies of unsaved edits in standby/ that the user has been shown, one
// file name a line.
inline const QString kUnsavedSeen = QStringLiteral("datas/unsaved-seen.txt");
// Backups of the workbook, beside datas/.
inline const QString kStandby = QStringLiteral("standby");

} // namespace datafiles
