/*
 * Prepares the working folder for a first start and tells the user the result.
 * startExampleWorkbookIfAsked() wraps startExampleWorkbook(): it checks the option first and turns
 * a WorkbookError into a diagnostic line and false. Relative paths resolve against the current
 * folder, so that folder must be set before these functions run.
 */
#include "codes/app/firststart.h"

#include "codes/support/diagnostic.h"
#include "ui_ui_main.h"
#include "codes/xlsxCaoZuo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

QStringList exampleLabels()
{
  return {QStringLiteral("微信"), QStringLiteral("姓"),   QStringLiteral("名"),     QString(),
          QStringLiteral("职位"), QStringLiteral("留言"), QStringLiteral("手机号"), QStringLiteral("家庭住址"),
          QStringLiteral("评分")};
}

bool startExampleWorkbook(const QString &path)
{
  // exists() is false for a dangling link too; such a name is not ours to fill.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
    return false;
  KeHuGuanLi kh(path);
  // The gap stays a cell that is not there, as a spreadsheet program leaves it.
  const QStringList labels = exampleLabels();
  // Workbook columns count from 1 and the list from 0: labels[0] goes to A1 and labels[4] to E1,
  // while the empty labels[3] leaves D1 unwritten.
  for (int column = 0; column < labels.size(); ++column)
    if (!labels[column].isEmpty())
      kh.ws->assign(1, column + 1, labels[column], WriteMode::PlainText);
  kh.ws->freezeAtB2();
  kh.save();
  return true;
}

bool startExampleWorkbookIfAsked(const QStringList &arguments, const QString &path)
{
  if (!arguments.contains(kExampleWorkbookOption))
    return false;
  try {
    if (!startExampleWorkbook(path))
      return false;
  } catch (const WorkbookError &e) {
    diagnostic(QStringLiteral("cannot start the example workbook %1: %2").arg(path, QString::fromUtf8(e.what())));
    return false;
  }
  diagnostic(QStringLiteral("a new customer workbook with example labels: %1").arg(QDir::current().absoluteFilePath(path)));
  return true;
}

void layOutInstalledFiles(const QString &installedDir)
{
  const QDir source(installedDir);
  if (QFileInfo(source.absolutePath()) == QFileInfo(QDir::currentPath()))
    return;
  // Each name is relative and serves twice: under `source` as the file to copy, and in the working
  // folder as its target.
  for (const QString &name : {QStringLiteral("qss/main.qss"), QStringLiteral("logo.ico")}) {
    if (QFileInfo::exists(name) || !QFileInfo::exists(source.filePath(name)))
      continue;
    // QFile::copy() creates no folders, so qss/ must exist first; for logo.ico the path is ".",
    // which is already there.
    QDir().mkpath(QFileInfo(name).path());
    if (!QFile::copy(source.filePath(name), name))
      diagnostic(QStringLiteral("cannot lay out %1 from %2 in %3").arg(name, installedDir, QDir::currentPath()));
  }
}

void showNewWorkbookNote(Ui_MainWindow *ui, const QString &path)
{
  const QString absolutePath = QDir::current().absoluteFilePath(path);
  auto *note = new QLabel(
      QStringLiteral("新建了客户表格 %1,第一行是示例标签,可点“Excel表”修改。").arg(QDir::toNativeSeparators(absolutePath)),
      ui->centralwidget);
  note->setObjectName(QStringLiteral("lb_note"));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Index 0 puts the note above what the layout already holds; its parent, the central widget,
  // deletes it.
  ui->verticalLayout->insertWidget(0, note);
}
