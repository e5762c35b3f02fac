#include "codes/settings/programpage.h"

#include "codes/support/diagnostic.h"
#include "codes/support/hotkeysetting.h"
#include "codes/support/inifile.h"
#include "ui_ui_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

using settingsstyle::say;

namespace {

// Why `hotkey` would not do as a hotkey for the whole desktop; empty when it
// would, or when there is none.
QString hotkeyProblem(const QKeySequence &hotkey)
{
  if (hotkey.isEmpty())
    return {};
  const int combination = hotkey[0];
  const int key = combination & ~Qt::KeyboardModifierMask;
  const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
  // Without Ctrl, Alt or the Windows key, the combination would be taken
  // from typing in every program.
  if (!(combination & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !functionKey)
    return QStringLiteral("请按一组带 Ctrl 或 Alt 的组合键,例如 Ctrl+Alt+K;F1 到 F12 这样的功能键也可以单独用。");
  if (!IniFile::isPlainValue(HotkeySetting::fileValue(hotkey)))
    return QStringLiteral("这个键写不进设置文件,请换一个字母、数字或功能键。");
  return {};
}

} // namespace

ProgramPage::ProgramPage(Ui_Settings &ui, const QString &settingsPath, const QString &dataFolder, desktop::Desktop &desktop,
                         QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
    , m_desktop(desktop)
    , m_dataFolder(dataFolder)
    , m_autostartError(new DetailsLine(ui.lb_autostartError, ui.bt_autostartDetails, ui.lb_autostartDetails))
{
  for (QLabel *label : {m_ui.lb_hotkeyError, m_ui.lb_hotkeyProblem, m_ui.lb_dataFolderError})
    say(label, QString());

  m_startsWithSystem = m_desktop.startsWithSystem();
  m_ui.cb_autostart->setChecked(m_startsWithSystem);

  m_hotkey = HotkeySetting::read(settingsPath);
  m_ui.ks_hotkey->setKeySequence(m_hotkey);
  // The edit records up to four combinations; a hotkey is one.
  connect(m_ui.ks_hotkey, &QKeySequenceEdit::editingFinished, this, [this] {
    const QKeySequence typed = m_ui.ks_hotkey->keySequence();
    if (typed.count() > 1)
      m_ui.ks_hotkey->setKeySequence(QKeySequence(typed[0]));
  });
  connect(m_ui.ks_hotkey, &QKeySequenceEdit::keySequenceChanged, this, [this] {
    // The panel's problem was with the hotkey given before.
    say(m_ui.lb_hotkeyProblem, QString());
    emit edited();
  });
  connect(m_ui.bt_clearHotkey, &QPushButton::clicked, m_ui.ks_hotkey, &QKeySequenceEdit::clear);

  const QString folder = QDir::toNativeSeparators(QFileInfo(m_dataFolder).absoluteFilePath());
  m_ui.le_dataFolder->setText(folder);
  m_ui.le_dataFolder->setToolTip(folder);
  connect(m_ui.bt_openDataFolder, &QPushButton::clicked, this, &ProgramPage::openDataFolder);
}

QKeySequence ProgramPage::hotkeyChosen() const
{
  const QKeySequence typed = m_ui.ks_hotkey->keySequence();
  return typed.isEmpty() ? QKeySequence() : QKeySequence(typed[0]);
}

bool ProgramPage::check()
{
  const QString hotkey = hotkeyProblem(hotkeyChosen());
  say(m_ui.lb_hotkeyError, hotkey);
  m_ui.bt_clearHotkey->setEnabled(!m_ui.ks_hotkey->keySequence().isEmpty());
  return hotkey.isEmpty();
}

void ProgramPage::setHotkeyProblem(const QString &text)
{
  say(m_ui.lb_hotkeyProblem, text);
}

bool ProgramPage::hasHotkeyProblem() const
{
  return !m_ui.lb_hotkeyProblem->text().isEmpty();
}

SettingsPage::Saved ProgramPage::save(IniFile &settings)
{
  Saved saved;
  m_savedHotkey = hotkeyChosen();
  if (m_savedHotkey != m_hotkey)
    settings.setValue(HotkeySetting::kSection, HotkeySetting::kKey, HotkeySetting::fileValue(m_savedHotkey));

  m_autostartError->say(QString());
  const bool on = m_ui.cb_autostart->isChecked();
  if (on == m_startsWithSystem)
    return saved;
  try {
    m_desktop.setStartWithSystem(on, QCoreApplication::applicationFilePath(), QDir::currentPath());
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    m_autostartError->say(on ? QStringLiteral("没能设为开机启动。请稍后再保存一次;仍不行时,请检查系统是否禁止了开机启动。")
                             : QStringLiteral("没能取消开机启动。请稍后再保存一次;仍不行时,请在系统的启动项设置里关掉 Velinde。"),
                          settingsstyle::kError, QString::fromUtf8(e.what()));
    saved.written = false;
    return saved;
  }
  m_startsWithSystem = on;
  saved.changed = true;
  return saved;
}

void ProgramPage::settingsWritten()
{
  m_hotkey = m_savedHotkey;
}

void ProgramPage::openDataFolder()
{
  const QString folder = QFileInfo(m_dataFolder).absoluteFilePath();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    say(m_ui.lb_dataFolderError, QString());
    return;
  }
  diagnostic(QStringLiteral("the desktop cannot open the data folder %1").arg(folder));
  say(m_ui.lb_dataFolderError, QStringLiteral("无法打开这个文件夹,请在文件管理器中打开上面的路径。"));
}
