#include "codes/app/standbynotices.h"

#include "codes/app/standbyfiles.h"
#include "codes/panel/noticebox.h"
#include "codes/support/diagnostic.h"
#include "codes/support/privatefiles.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace standbynotices {

namespace {

void openWithDesktop(const QString &path)
{
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    diagnostic(QStringLiteral("the desktop could not open %1").arg(path));
}

QString shown(const QString &path)
{
  return QDir::toNativeSeparators(QDir::current().absoluteFilePath(path));
}

} // namespace

NoticeBox *unreadableWorkbook(QWidget *parent, const QString &workbook, const QString &standby, const QString &readError)
{
  const QString last = standbyfiles::newestBackup(standby);
  const QString backups = last.isEmpty() ? QStringLiteral("备份文件夹 %1 里还没有备份。").arg(shown(standby))
                                         : QStringLiteral("最近的备份是 %1。").arg(shown(last));
  auto *box = new NoticeBox(QStringLiteral("lb_warning"),
                            QStringLiteral("客户表格 %1 读不出来,本软件不会写入它,面板上的修改也不会保存。%2"
                                           "请用表格软件检查它,或用备份替换它,再重新打开本软件。")
                                .arg(shown(workbook), backups),
                            parent);
  box->setDetail(readError);
  const QString folder = QDir::current().absoluteFilePath(standby);
  box->addAction(QStringLiteral("打开备份文件夹"), [folder] {
    try {
      privatefiles::createFolder(folder);
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
    openWithDesktop(folder);
  });
  return box;
}

NoticeBox *unsavedCopies(QWidget *parent, const QString &standby, const QString &seenList)
{
  const QStringList copies = standbyfiles::unseenUnsavedCopies(standby, seenList);
  if (copies.isEmpty())
    return nullptr;
  const QString newest = copies.last();
  auto *box = new NoticeBox(QStringLiteral("lb_unsavedCopies"),
                            QStringLiteral("上次关闭时有修改没能存进客户表格,已另存为 %1%2。"
                                           "请打开它,把需要的内容抄回客户表格。")
                                .arg(shown(newest), copies.size() > 1 ? QStringLiteral("(共 %1 份)").arg(copies.size()) : QString()),
                            parent);
  const auto seen = [copies, seenList] {
    try {
      standbyfiles::markSeen(copies, seenList);
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
  };
  box->addAction(
      QStringLiteral("打开副本"),
      [seen, newest] {
        openWithDesktop(QDir::current().absoluteFilePath(newest));
        seen();
      },
      true);
  const QString folder = QDir::current().absoluteFilePath(standby);
  box->addAction(QStringLiteral("打开文件夹"), [folder] { openWithDesktop(folder); });
  box->addAction(QStringLiteral("知道了"), seen, true);
  return box;
}

} // namespace standbynotices
