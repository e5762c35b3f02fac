#include "codes/recognition/recognitionmemory.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

RecognitionMemory::RecognitionMemory(QString path, int limit)
    : m_path(std::move(path))
    , m_limit(limit)
{
  QFile file(m_path);
  if (!file.exists())
    return;
  if (!file.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("the recognition memory %1 cannot be read (%2); it starts empty").arg(m_path, file.errorString()));
    return;
  }
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
  const QJsonValue captures = json.object().value(QStringLiteral("captures"));
  if (error.error != QJsonParseError::NoError || !captures.isArray()) {
    diagnostic(QStringLiteral("the recognition memory %1 is damaged (%2); it starts empty")
                   .arg(m_path, error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no \"captures\" list")));
    return;
  }
  int skipped = 0;
  for (const QJsonValue &entry : captures.toArray()) {
    const QByteArray key = QByteArray::fromHex(entry.toObject().value(QStringLiteral("pixels")).toString().toLatin1());
    const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
    if (key.size() != 32 || !name.isString() || name.toString().isEmpty() || m_index.contains(key)) {
      ++skipped;
      continue;
    }
    if (static_cast<int>(m_entries.size()) >= m_limit)
      break;
    m_entries.emplace_back(key, name.toString());
    m_index.insert(key, std::prev(m_entries.end()));
  }
  if (skipped)
    diagnostic(QStringLiteral("the recognition memory %1: %2 damaged entries were left out").arg(m_path).arg(skipped));
}

QByteArray RecognitionMemory::key(const QImage &capture)
{
  const QImage pixels = capture.convertToFormat(QImage::Format_RGB32);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const qint32 size[2] = {pixels.width(), pixels.height()};
  hash.addData(reinterpret_cast<const char *>(size), sizeof size);
  // Line by line: the padding at a line's end is not part of the picture.
  for (int y = 0; y < pixels.height(); ++y)
    hash.addData(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4);
  return hash.result();
}

std::optional<QString> RecognitionMemory::recall(const QByteArray &key)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_index.find(key);
  if (found == m_index.end())
    return std::nullopt;
  m_entries.splice(m_entries.begin(), m_entries, found.value());
  return m_entries.front().second;
}

std::optional<QString> RecognitionMemory::peek(const QByteArray &key) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_index.find(key);
  if (found == m_index.end())
    return std::nullopt;
  return found.value()->second;
}

void RecognitionMemory::remember(const QByteArray &key, const QString &name)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_index.find(key);
  if (found != m_index.end()) {
    m_entries.splice(m_entries.begin(), m_entries, found.value());
    if (m_entries.front().second == name)
      return;
    m_entries.front().second = name;
  } else {
    m_entries.emplace_front(key, name);
    m_index.insert(key, m_entries.begin());
    while (static_cast<int>(m_entries.size()) > m_limit) {
      m_index.remove(m_entries.back().first);
      m_entries.pop_back();
    }
  }
  store();
}

int RecognitionMemory::size() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_entries.size());
}

void RecognitionMemory::store() const
{
  QJsonArray captures;
  for (const auto &[key, name] : m_entries)
    captures.append(QJsonObject{{QStringLiteral("pixels"), QString::fromLatin1(key.toHex())}, {QStringLiteral("name"), name}});
  try {
    replaceFileAtomically(m_path, QJsonDocument(QJsonObject{{QStringLiteral("captures"), captures}}).toJson(QJsonDocument::Compact));
  } catch (const FileWriteError &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}
