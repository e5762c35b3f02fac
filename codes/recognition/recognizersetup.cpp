#include "codes/recognition/recognizersetup.h"

#include "codes/recognition/enginethread.h"
#include "codes/recognition/localocr.h"

#include <memory>

RecognizerSetUp RecognizerSetUp::fromSettings(const QString &settingsPath, bool cloudSetUp, std::optional<RecognitionEngine> chosen)
{
  const RecognitionSettings settings = loadRecognitionSettings(settingsPath);
  RecognizerSetUp setUp;
  setUp.engine = resolvedEngine(chosen.value_or(settings.engine), cloudSetUp);
  setUp.gate = settings.gate;
  setUp.cloudSetUp = cloudSetUp;
  return setUp;
}

LocalReader localReaderLoadedOnFirstUse()
{
  auto engine = std::make_shared<std::unique_ptr<LocalOcr>>();
  return [engine](const QImage &capture) {
    if (!*engine)
      *engine = LocalOcr::load(defaultLocalModelDir());
    return (*engine)->read(capture);
  };
}

LocalReader localReaderLoadingNow()
{
  auto engine = std::make_shared<EngineThread>([]() -> EngineThread::Reader {
    std::shared_ptr<LocalOcr> loaded = LocalOcr::load(defaultLocalModelDir());
    return [loaded](const QImage &capture) { return loaded->read(capture); };
  });
  return [engine](const QImage &capture) { return engine->read(capture); };
}

QString RecognizerSetUp::engineName() const
{
  switch (engine) {
  case RecognitionEngine::Cloud:
    return asksService() ? QStringLiteral("云识别") : QStringLiteral("云识别(未设置)");
  case RecognitionEngine::LocalFirst:
    return asksService() ? QStringLiteral("本机识别,云识别补充") : QStringLiteral("本机识别");
  default:
    return QStringLiteral("本机识别");
  }
}
