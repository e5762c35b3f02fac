// The parser of the recognition service's replies: any bytes as the JSON
// reply, then the name taken from it (or a failure) and its decorations removed.
#include "codes/recognition/readpolicy.h"

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)), &error);
  std::optional<QJsonDocument> reply;
  if (error.error == QJsonParseError::NoError)
    reply = document;
  try {
    withoutDecorations(firstLineOfReply(reply));
  } catch (const std::runtime_error &) {
    // A reply without a name: the watcher reports it and carries on.
  }
  return 0;
}
