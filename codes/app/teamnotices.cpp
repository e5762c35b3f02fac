#include "codes/app/teamnotices.h"

#include "codes/panel/noticebox.h"

namespace teamnotices {

NoticeBox *teamModeOff(QWidget *parent, const QString &reason)
{
  auto *box = new NoticeBox(QStringLiteral("lb_teamOff"),
                            QStringLiteral("团队模式这次没能打开:这台电脑上的团队副本打不开。面板改用本机的客户表格,"
                                           "这里的修改不会送到团队服务器。请检查 datas 文件夹的权限和磁盘空间,再重新打开本软件。"),
                            parent);
  box->setDetail(reason);
  box->addAction(
      QStringLiteral("知道了"), [] {}, true);
  return box;
}

NoticeBox *teamModeNotBuilt(QWidget *parent)
{
  auto *box = new NoticeBox(QStringLiteral("lb_teamOff"),
                            QStringLiteral("设置里填了团队服务器,但这个版本的软件不带团队模式。面板改用本机的客户表格,"
                                           "这里的修改不会送到团队服务器;要用团队模式,请换用带团队模式的版本。"),
                            parent);
  box->addAction(
      QStringLiteral("知道了"), [] {}, true);
  return box;
}

} // namespace teamnotices
