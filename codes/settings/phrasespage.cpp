#include "codes/settings/phrasespage.h"

#include "codes/sending/sendmodesetting.h"
#include "codes/support/diagnostic.h"
#include "ui_ui_settings.h"

namespace {

QVector<QPair<moni::SendKey, QString>> sendModeChoices()
{
  return {
      {moni::SendKey::None, QStringLiteral("只粘贴,不发送")},
      {moni::SendKey::Enter, QStringLiteral("粘贴后按 Enter 键发送")},
      {moni::SendKey::CtrlEnter, QStringLiteral("粘贴后按 Ctrl+Enter 键发送")},
  };
}

} // namespace

PhrasesPage::PhrasesPage(Ui_Settings &ui, const QString &sendModePath, QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
    , m_setting(SendModeSetting::of(sendModePath))
{
  for (const auto &mode : sendModeChoices())
    m_ui.cb_sendMode->addItem(mode.second, static_cast<int>(mode.first));
  settingsstyle::say(m_ui.lb_sendModeError, QString());
  m_setting.reload();
  m_loaded = m_setting.mode();
  show(m_loaded);
  connect(&m_setting, &SendModeSetting::changed, this, &PhrasesPage::followPanel);
}

moni::SendKey PhrasesPage::chosen() const
{
  return static_cast<moni::SendKey>(m_ui.cb_sendMode->currentData().toInt());
}

void PhrasesPage::show(moni::SendKey mode)
{
  m_ui.cb_sendMode->setCurrentIndex(m_ui.cb_sendMode->findData(static_cast<int>(mode)));
}

void PhrasesPage::followPanel(moni::SendKey mode)
{
  if (chosen() == m_loaded)
    show(mode);
  m_loaded = mode;
}

SettingsPage::Saved PhrasesPage::save(IniFile &)
{
  Saved saved;
  settingsstyle::say(m_ui.lb_sendModeError, QString());
  const moni::SendKey mode = chosen();
  if (mode == m_loaded)
    return saved; // unchanged here: a choice made in the phrase panel meanwhile stays
  try {
    m_setting.set(mode);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    settingsstyle::say(m_ui.lb_sendModeError, QStringLiteral("发送方式没能保存。请确认数据文件夹可以写入,再保存一次。"));
    saved.written = false;
    return saved;
  }
  m_loaded = mode;
  saved.changed = true;
  return saved;
}
