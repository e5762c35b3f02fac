#pragma once
#include "codes/rows/customerrows.h"
#include "codes/team/teamsync.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>

class TeamCache;

// The rows of a team, kept on its PostgreSQL server. The panel reads and
// writes the cache on this machine (TeamCache), which never waits for the
// network: an edit goes into the journal in the same step and TeamSync sends
// it; others' changes come in through TeamSync and are announced by
// changed(). A key is a customer of the cache.
class TeamRows : public CustomerRows
{
  Q_OBJECT
public:
  // Opens the cache at `options.cachePath` (throws RowsError when it
  // cannot be) and starts talking to the server.
  // `committed`, when given, hears on the sync thread of each edit that
  // reached the server (the benchmark's clock).
  explicit TeamRows(TeamSync::Options options, std::function<void(qint64 customer, int position, qint64 version)> committed = {});
  ~TeamRows() override;

  QStringList labels() const override;
  int columnCount() const override;
  Key find(const QString &chatName) const override;
  QVector<QPair<Key, QString>> chatNames() const override;
  QStringList values(Key key) const override;
  Key add(const QString &chatName) override;
  void write(Key key, const QStringList &values) override;
  void poll() override;
  quint64 generation() const override { return m_generation; }
  Key keyAfterChange(Key key, const QString &chatName) const override;
  QVector<RowsNotice> notices() const override;
  bool hasPending() const override;
  // Writes the rows kept here as a workbook for reading (teamworkbook: every
  // value as text), into `folder`, both readable by the user alone.
  QString backUp(const QString &folder) override;
  QVector<RefusedEdit> refusedEdits() const override;
  void retryRefused(qint64 id) override;
  void forgetRefused(qint64 id) override;

  // The connection as last reported.
  TeamSync::Report report() const { return m_report; }
  TeamSync::Counts syncCounts() const { return m_sync->counts(); }

private:
  // Opens the cache; a damaged one is set aside, what can be read of its
  // journal is kept in a new one, and m_damaged says where it went.
  void openCache(const QString &path);
  void onChanged(const QVector<qint64> &customers);
  void onReplaced(qint64 customer, int position, const QString &writer);

  // What values() last gave for a customer, with the versions: the table
  // shows that until it is filled again, and write() takes a value equal to
  // it for one the user left alone, whatever a colleague wrote meanwhile.
  struct Seen
  {
    QStringList values; // from position 1
    QVector<qint64> versions;
  };
  mutable QHash<Key, Seen> m_seen;

  std::unique_ptr<TeamCache> m_cache;
  std::unique_ptr<TeamSync> m_sync;
  mutable std::optional<QStringList> m_labels;
  quint64 m_generation = 0;
  TeamSync::Report m_report;
  QString m_replaced; // what a colleague replaced last; cleared by this panel's next edit
  QString m_damaged;  // where a damaged cache was set aside, and the edits found in it
  bool m_waitingLong = false;
  qint64 m_waitingTooLongMs = 60000;
};
