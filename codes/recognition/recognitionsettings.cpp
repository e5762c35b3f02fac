#include "codes/recognition/recognitionsettings.h"

#include "codes/support/diagnostic.h"
#include "codes/support/inisettings.h"

bool parseRecognitionEngine(const QString &text, RecognitionEngine *engine)
{
  const QString name = text.trimmed().toLower();
  if (name == QLatin1String("auto"))
    *engine = RecognitionEngine::Auto;
  else if (name == QLatin1String("local"))
    *engine = RecognitionEngine::Local;
  else if (name == QLatin1String("cloud"))
    *engine = RecognitionEngine::Cloud;
  else if (name == QLatin1String("local-first"))
    *engine = RecognitionEngine::LocalFirst;
  else
    return false;
  return true;
}

std::optional<double> parseGate(const QString &text)
{
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (ok && value >= 0 && value <= 1)
    return value;
  return std::nullopt;
}

RecognitionSettings loadRecognitionSettings(const QString &path)
{
  RecognitionSettings settings;
  const IniSettings file(path);
  // A value with a comma comes back as a list; joined, it is reported as written.
  const auto text = [&file](const char *key) {
    const QVariant value = file.value(QLatin1String(key));
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
  };

  if (file.contains(QStringLiteral("recognition/engine"))) {
    const QString engine = text("recognition/engine");
    if (!parseRecognitionEngine(engine, &settings.engine))
      diagnostic(QStringLiteral("%1: [recognition] engine=%2 is not auto, local, cloud or local-first; auto is used").arg(path, engine));
  }
  if (file.contains(QStringLiteral("recognition/gate"))) {
    const QString gate = text("recognition/gate");
    if (const std::optional<double> value = parseGate(gate))
      settings.gate = *value;
    else
      diagnostic(QStringLiteral("%1: [recognition] gate=%2 is not a number from 0 to 1; %3 is used")
                     .arg(path, gate, QString::number(settings.gate)));
  }
  return settings;
}

RecognitionEngine resolvedEngine(RecognitionEngine engine, bool cloudSetUp)
{
  if (engine != RecognitionEngine::Auto)
    return engine;
  return cloudSetUp ? RecognitionEngine::Cloud : RecognitionEngine::Local;
}
