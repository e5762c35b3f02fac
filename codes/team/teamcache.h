#pragma once
#include "codes/rows/customerrows.h"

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
// The cache's file cannot be read as one: damaged, cut short, or no cache.
class CacheDamaged : public RowsError
{
public:
  using RowsError::RowsError;
};

class TeamCache
{
public:
  // How each commit waits for the disk: Full survives a power cut (the
  // journal's edits); Normal survives the process being killed.
  enum class Sync { Full, Normal };
  // Throws CacheDamaged when the file is no sound cache, RowsError when it
  // cannot be opened at all.
  explicit TeamCache(const QString &path, Sync sync = Sync::Full);
  ~TeamCache();
  TeamCache(const TeamCache &) = delete;
  TeamCache &operator=(const TeamCache &) = delete;

  // One edit waiting for the server. `position` 0 adds the customer named
  // `value`, 1 renames it, 2 and above set that column's value; `base` is
  // the version of what it replaces as this panel saw it. `editId`, made
  // here, goes with it to the server, which applies an edit once however
  // often it is sent.
  struct JournalEntry
  {
    qint64 seq = 0;
    qint64 customer = 0;
    int position = 0;
    QString value;
    qint64 base = 0;
    QString editId;
    qint64 madeAt = 0; // ms since the epoch
  };
  struct Cell
  {
    QString value;
    qint64 version = 0;
    qint64 mine = 0; // the version this panel last wrote, 0 for none
  };

  // Runs `work` as one transaction (IMMEDIATE: it writes); inside another,
  // as a part of it that fails alone.
  template <typename Work> void transaction(Work &&work)
  {
    begin();
    try {
      work();
      commit();
    } catch (...) {
      rollback();
      throw;
    }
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
  // Every customer that came from the server, with its server id.
  QVector<QPair<qint64, qint64>> serverIds() const;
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
  // An entry of another cache's journal, kept as it was made.
  void journal(const JournalEntry &entry);
  // An edit of another cache, made for the customer named `chatName` there
  // (`serverId` when it had one): journalled for the same customer here,
  // found or added, and shown as the edit made it.
  void takeIn(JournalEntry entry, const QString &chatName, qint64 serverId);
  QVector<JournalEntry> pendingEntries(int limit) const;
  QVector<JournalEntry> pendingEntries(qint64 customer) const;
  bool hasPending(qint64 customer, int position) const;
  qint64 pendingCount() const;
  // When the oldest edit in the journal was made (ms since the epoch); 0 for none.
  qint64 oldestPending() const;
  void drop(qint64 seq);

  // Edits the server will never take: out of the journal, kept for the user.
  void refuse(const JournalEntry &entry, const QString &chatName, const QString &label, const QString &reason);
  QVector<RefusedEdit> refused() const;
  qint64 refusedCount() const;
  // Takes a refused edit out of the list: its customer's name and the edit.
  std::optional<QPair<QString, JournalEntry>> takeRefused(qint64 id);
  // What can still be read of the journal of a damaged cache at `path`, in
  // the order made, each with its customer's name and server id (0 for
  // none); `complete` is cleared when reading stopped at damage.
  struct Salvaged
  {
    JournalEntry entry;
    QString chatName;
    qint64 serverId = 0;
  };
  static QVector<Salvaged> salvageJournal(const QString &path, bool *complete);
  // A customer or one of its values the server no longer has.
  void removeCustomer(qint64 customer);
  void removeCell(qint64 customer, int position);
  // Later entries for the same value build on `version` now.
  void rebase(qint64 afterSeq, qint64 customer, int position, qint64 version);

private:
  void begin();
  void commit();
  void rollback();
  void exec(const char *sql) const;
  void migrate();
  [[noreturn]] void fail(const char *what) const;

  sqlite3 *m_db = nullptr;
  QString m_path;
  int m_depth = 0; // transactions open, the outer one included
};
