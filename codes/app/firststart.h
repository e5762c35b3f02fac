#pragma once
#include <QString>
#include <QStringList>

class Ui_MainWindow;

// The first start of an installed panel: its launcher passes this option, and
// a missing workbook then starts with example labels instead of empty.
inline const QString kExampleWorkbookOption = QStringLiteral("--example-workbook");

// The labels a new workbook starts with: the help text's example
// (微信|姓|名||职位|留言|手机号|家庭住址|评分).
QStringList exampleLabels();

// When there is no file at `path`, writes a new workbook there whose row 1
// holds exampleLabels(), with the first row and column frozen, and returns
// true. An existing file, readable or not, is left alone (false). Throws
// WorkbookError when the new workbook cannot be written.
bool startExampleWorkbook(const QString &path);

// startExampleWorkbook() when `arguments` hold kExampleWorkbookOption, with
// a diagnostic line saying where the new workbook is, or why there is none.
bool startExampleWorkbookIfAsked(const QStringList &arguments, const QString &path);

// An installation that starts the program in the user's own data folder
// (the Start-menu shortcut on Windows): the style sheet qss/main.qss and the
// icon logo.ico are copied there from `installedDir` when missing, so that a
// user's edited ones are kept. Nothing happens where the working folder is
// `installedDir` itself, or where it does not hold them. A copy that fails
// gives a diagnostic line.
void layOutInstalledFiles(const QString &installedDir);

// Tells the user, in one line above the customer table, where the new
// workbook `path` is.
void showNewWorkbookNote(Ui_MainWindow *ui, const QString &path);
