// The settings reader: any settings file read, its secret key moved into a
// store that keeps values in memory, and the rewritten file read again to the
// same settings. No diagnostic line may carry the secret key.
#include "codes/baiduOrz.h"
#include "fuzz/fuzzutil.h"

#include <QMap>
#include <cstddef>
#include <cstdint>

namespace {

class MemoryStore : public SecretStore
{
public:
  std::optional<QString> read(const QString &key) override
  {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<QString>(*it);
  }
  bool write(const QString &key, const QString &value, QString *) override
  {
    values[key] = value;
    return true;
  }
  QMap<QString, QString> values;
};

QStringList &lines()
{
  static QStringList instance;
  return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool sink = [] {
    setDiagnosticSink([](const QString &line) { lines() << line; });
    return true;
  }();
  (void)sink;
  lines().clear();
  const QString path = fuzz::scratch().filePath(QStringLiteral("settings.ini"));
  fuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));

  MemoryStore store;
  const OcrSettings first = loadOcrSettings(path, store);
  const OcrSettings again = loadOcrSettings(path, store);
  if (again.host != first.host || again.apiKey != first.apiKey || again.caFile != first.caFile || again.secretKey != first.secretKey)
    fuzz::fail(QStringLiteral("the settings read differently after the secret key was moved"));
  // A short key may be a piece of a line's fixed wording, or of the path; a
  // real one has 32 characters.
  if (first.secretKey.size() >= 16 && !path.contains(first.secretKey))
    for (const QString &line : lines())
      if (line.contains(first.secretKey))
        fuzz::fail(QStringLiteral("a diagnostic line carries the secret key"));
  return 0;
}
