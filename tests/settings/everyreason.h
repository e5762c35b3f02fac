#pragma once
// 设置 at its fullest: a reason beside every field that can have one, as a
// window that must fit the screen has to hold them.
#include "codes/settings/settingswindow.h"

#include <QLineEdit>
#include <QString>

inline void showEveryReason(SettingsWindow &window)
{
  window.findChild<QLineEdit *>("le_gate")->setText(QStringLiteral("x"));
  window.findChild<QLineEdit *>("le_host")->setText(QStringLiteral("https://aip.example.com"));
  window.findChild<QLineEdit *>("le_apiKey")->setText(QStringLiteral("short"));
  window.findChild<QLineEdit *>("le_secretKey")->setText(QStringLiteral("short"));
  window.findChild<QLineEdit *>("le_teamServer")->setText(QStringLiteral("postgresql://agent1@db.example.com/velinde"));
  window.setHotkeyProblem(QStringLiteral("这个快捷键已被其他程序占用,请换一个。"));
}
