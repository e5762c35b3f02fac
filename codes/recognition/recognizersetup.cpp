#include "codes/recognition/recognizersetup.h"

#include "codes/recognition/localocr.h"

#include <memory>

RecognizerSetUp RecognizerSetUp::fromSettings(const QString &settingsPath, bool cloudSetUp,
                                              std::optional<RecognitionEngine> chosen)
{
  const RecognitionSettings settings = loadRecognitionSettings(settingsPath);
  RecognizerSetUp setUp;
  setUp.engine = resolvedEngine(chosen.value_or(settings.engine), cloudSetUp);
  setUp.gate = settings.gate;
  setUp.cloudSetUp = cloudSetUp;
  return setUp;
}

ChatRecognizer::LocalReader localReaderLoadedOnFirstUse()
{
  auto engine = std::make_shared<std::unique_ptr<LocalOcr>>();
  return [engine](const QImage &capture) {
    if (!*engine)
      *engine = LocalOcr::load(defaultLocalModelDir());
    return (*engine)->read(capture);
  };
}
