#include "codes/settings/recognitionpage.h"

#include "codes/recognition/recognitionsettings.h"
#include "codes/support/inifile.h"
#include "codes/support/inisettings.h"
#include "ui_ui_settings.h"

namespace {

const QString kSection = QStringLiteral("recognition");

// The engines as the settings file names them, and as the list shows them.
QVector<QPair<QString, QString>> engineChoices()
{
  return {
      {QStringLiteral("auto"), QStringLiteral("自动:设了云端服务就用云端,否则用本机")},
      {QStringLiteral("local"), QStringLiteral("只用本机识别")},
      {QStringLiteral("cloud"), QStringLiteral("只用云端识别")},
      {QStringLiteral("local-first"), QStringLiteral("本机优先,没把握时再问云端")},
  };
}

QString engineProblem(const QString &engine)
{
  RecognitionEngine parsed;
  if (parseRecognitionEngine(engine, &parsed))
    return {};
  return QStringLiteral("不认识的识别方式「%1」,请从列表中选一种。").arg(engine);
}

// Why the program would not take `gate` (parseGate()), in the window's words.
QString gateProblem(const QString &gate)
{
  if (parseGate(gate))
    return {};
  return QStringLiteral("请填 0 到 1 之间的数,例如 0.99。");
}

} // namespace

RecognitionPage::RecognitionPage(Ui_Settings &ui, const QString &settingsPath, QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
{
  for (const auto &engine : engineChoices())
    m_ui.cb_engine->addItem(QStringLiteral("%1 (%2)").arg(engine.second, engine.first), engine.first);

  const IniSettings file(settingsPath);
  // A value with a comma reads as a list; joined, it shows as written.
  const auto text = [&file](const QString &key) {
    const QVariant value = file.value(kSection + QLatin1Char('/') + key);
    return (value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString()).trimmed();
  };
  // The list item of the engine the file names, or the file's text as an
  // item of its own, which check() then refuses.
  QString engine = file.contains(kSection + QStringLiteral("/engine")) ? text(QStringLiteral("engine")) : engineChoices().first().first;
  RecognitionEngine named;
  if (parseRecognitionEngine(engine, &named)) {
    for (int i = 0; i < m_ui.cb_engine->count(); ++i) {
      RecognitionEngine listed;
      if (parseRecognitionEngine(m_ui.cb_engine->itemData(i).toString(), &listed) && listed == named) {
        m_ui.cb_engine->setCurrentIndex(i);
        engine = m_ui.cb_engine->itemData(i).toString();
      }
    }
  } else {
    m_ui.cb_engine->addItem(engine, engine);
    m_ui.cb_engine->setCurrentIndex(m_ui.cb_engine->count() - 1);
  }
  m_engine = engine;
  m_gate = file.contains(kSection + QStringLiteral("/gate")) ? text(QStringLiteral("gate")) : QString::number(RecognitionSettings().gate);
  m_ui.le_gate->setText(m_gate);

  connect(m_ui.cb_engine, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsPage::edited);
  connect(m_ui.le_gate, &QLineEdit::textChanged, this, &SettingsPage::edited);
}

QString RecognitionPage::engineChosen() const
{
  return m_ui.cb_engine->currentData().toString();
}

bool RecognitionPage::check()
{
  const QString engine = engineProblem(engineChosen());
  const QString gate = gateProblem(m_ui.le_gate->text());
  settingsstyle::say(m_ui.lb_engineError, engine);
  settingsstyle::say(m_ui.lb_gateError, gate);
  return engine.isEmpty() && gate.isEmpty();
}

SettingsPage::Saved RecognitionPage::save(IniFile &settings)
{
  m_savedEngine = engineChosen();
  m_savedGate = m_ui.le_gate->text().trimmed();
  if (m_savedEngine != m_engine)
    settings.setValue(kSection, QStringLiteral("engine"), m_savedEngine);
  if (m_savedGate != m_gate)
    settings.setValue(kSection, QStringLiteral("gate"), m_savedGate);
  return {};
}

void RecognitionPage::settingsWritten()
{
  m_engine = m_savedEngine;
  m_gate = m_savedGate;
}
