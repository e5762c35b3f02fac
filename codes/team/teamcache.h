#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The team's rows on this machine, in one SQLite file in datas/: a copy of
// what the server holds, so that the panel works while the server is away,
// across restarts too, and the journal of the edits not yet on the server.
// Every change is one SQLite transaction in WAL mode with full syncs: a
// panel killed right after an edit finds it in the journal at its next
// start. The panel and the thread that talks to the server each open the
// file; SQLite keeps them apart. Throws RowsError.
class TeamCache
{
public:
  // How each commit waits for the disk: Full survives a power cut (the
  // journal's edits); Normal survives the process being killed.
  enum class Sync
  {
    Full,
    Normal
  };
  explicit TeamCache(const QString &path, Sync sync = Sync::Full);
  ~TeamCache();
  TeamCache(const TeamCache &) = delete;
  TeamCache &operator=(const TeamCache &) = delete;

  // One edit waiting for the server. `position` 0 adds the customer named
  // `value`, 1 renames it, 2 and above set that column's value; `base` is
  // the version of what it replaces as this panel saw it.
  struct JournalEntry
  {
    qint64 seq = 0;
    qint64 customer = 0;
    int position = 0;
    QString value;
    qint64 base = 0;
  };
  struct Cell
  {
    QString value;
    qint64 version = 0;
    qint64 mine = 0; // the version this panel last wrote, 0 for none
  };

  // Runs `work` as one transaction (IMMEDIATE: it writes).
  template <typename Work> void transaction(Work &&work)
  {
    begin();
    try {
      work();
    } catch (...) {
      rollback();
      throw;
    }
    commit();
  }

  QString meta(const QString &key) const;
  void setMeta(const QString &key, const QString &value);
  // Forgets every row (the server or the team changed); the journal stays.
  void clearRows();

  QStringList labels() const;
  void setLabels(const QStringList &labels);

  qint64 find(const QString &chatName) const;
  qint64 findByServerId(qint64 serverId) const;
  qint64 serverId(qint64 customer) const;
  QVector<QPair<qint64, QString>> chatNames() const;
  std::optional<QString> chatName(qint64 customer) const;
  // The values of positions 2 to `columns`, "" where none is; their
  // versions into `versions` where given (0 where none is).
  QStringList values(qint64 customer, int columns, QVector<qint64> *versions = nullptr) const;
  std::optional<Cell> cell(qint64 customer, int position) const;

  // A customer of this machine's (no server id yet) or of the server's.
  qint64 addCustomer(const QString &chatName, std::optional<qint64> serverId);
  void setServerId(qint64 customer, qint64 serverId);
  void rename(qint64 customer, const QString &chatName);
  void setCell(qint64 customer, int position, const QString &value, qint64 version, qint64 mine);
  void setMine(qint64 customer, int position, qint64 version);
  // Moves everything of customer `from` to `into` (one customer known twice).
  void merge(qint64 from, qint64 into);

  void journal(qint64 customer, int position, const QString &value, qint64 base);
  QVector<JournalEntry> pendingEntries(int limit) const;
  bool hasPending(qint64 customer, int position) const;
  qint64 pendingCount() const;
  void drop(qint64 seq);
  // Later entries for the same value build on `version` now.
  void rebase(qint64 afterSeq, qint64 customer, int position, qint64 version);

private:
  void begin();
  void commit();
  void rollback();
  void exec(const char *sql) const;
  [[noreturn]] void fail(const char *what) const;

  sqlite3 *m_db = nullptr;
  QString m_path;
};
