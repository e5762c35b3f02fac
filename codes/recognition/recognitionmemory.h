#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

// What the text recognition has named, remembered across runs: from a
// capture's pixels to the name handed over for it. A chat program draws the
// same name with the same pixels every time, so a capture seen before needs
// no second request. Kept in a small JSON file, most recently used first,
// rewritten in one step whenever an entry is added. Deleting the file forgets
// everything. Safe to use from several threads.
class RecognitionMemory
{
public:
  // Enough for every customer of one user, several captures each.
  static constexpr int kDefaultLimit = 20000;

  // Reads `path`; a missing file is an empty memory, and so is a damaged one,
  // with a diagnostic line.
  explicit RecognitionMemory(QString path, int limit = kDefaultLimit);

  // A capture's key: SHA-256 over its size and its pixels (not over an
  // encoding of them, which a library version may change).
  static QByteArray key(const QImage &capture);

  // The name remembered for `key`, which then counts as recently used.
  std::optional<QString> recall(const QByteArray &key);
  // The same, leaving the order as it is.
  std::optional<QString> peek(const QByteArray &key) const;
  // Remembers `name` for `key`; the least recently used entries go beyond the
  // limit. The file is rewritten when this adds or changes an entry; a failed
  // write goes to the diagnostic output and the memory still holds the entry.
  void remember(const QByteArray &key, const QString &name);
  int size() const;

private:
  void store() const;

  QString m_path;
  int m_limit;
  mutable std::mutex m_mutex;
  std::list<std::pair<QByteArray, QString>> m_entries; // most recently used first
  QHash<QByteArray, std::list<std::pair<QByteArray, QString>>::iterator> m_index;
};
