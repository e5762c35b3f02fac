#pragma once
#include "codes/team/teamcache.h"

#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class PgConnection;
class PgError;

// The thread that keeps the cache on this machine in step with the team's
// server: it connects (again and again, waiting longer each time, up to
// half a minute, while the server is away), LISTENs to the team's channel,
// sends the journal's edits in the order made, and reads what others changed.
//
// - Reads go by the team's change numbers: a read asks for what is numbered
//   above the last number it saw, so none is missed, neither while the panel
//   was away nor when commits finish out of order, and another session's
//   open transaction holds nothing back.
// - Notifications only say that something may have changed; anyone of the
//   team can send them, so the thread reads at most once per `readGap`
//   however many arrive.
// - An edit the server refuses for good leaves the journal for the refused
//   list that the panel shows; every other failure keeps it in the journal,
//   and it is sent again later.
// - No statement waits without bound, and stopping ends any wait within a
//   tenth of a second.
class TeamSync
{
public:
  enum class State {
    Connecting,
    Online,
    Offline, // the server is not reached; edits wait in the journal
    Held,    // the server is reached but takes no edits for now (read-only, full, locked); the detail says why
    Refused, // the server turns the login away; the detail says why
  };
  struct Report
  {
    State state = State::Connecting;
    QString detail;
    qint64 pending = 0;       // edits in the journal
    qint64 oldestPending = 0; // when the oldest of them was made, ms since the epoch
    qint64 refused = 0;       // edits in the refused list
    qint64 elsewhere = 0;     // edits waiting in copies of other servers or teams in the same folder
    bool operator==(const Report &o) const
    {
      return state == o.state && detail == o.detail && pending == o.pending && oldestPending == o.oldestPending && refused == o.refused &&
             elsewhere == o.elsewhere;
    }
  };
  struct Callbacks
  {
    // Customers whose rows changed (0: any, labels too). On this thread.
    std::function<void(const QVector<qint64> &customers)> changed;
    // The connection's state and the journal's length.
    std::function<void(const Report &report)> report;
    // One of this panel's edits is on the server, as `version`.
    std::function<void(qint64 customer, int position, qint64 version)> committed;
    // A colleague's edit replaced one of this panel's without having seen it.
    std::function<void(qint64 customer, int position, const QString &writer)> replaced;
  };
  struct Options
  {
    QString uri;
    std::optional<QString> password;
    QString team;
    QString cachePath;
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds longestRetry{30000};
    // The least time between two reads that notifications ask for.
    std::chrono::milliseconds readGap{150};
    // How long a statement may go unanswered before the connection is
    // taken for dead and made again: beyond the server's own time-outs set
    // on the connection, for a server or network that stopped answering.
    std::chrono::milliseconds answerLimit{30000};
    // How long an edit may wait for the server before the panel says so.
    std::chrono::milliseconds waitingTooLong{60000};
  };

  TeamSync(Options options, Callbacks callbacks);
  // Stops the thread, within a second whatever the server does.
  ~TeamSync();
  // The journal grew: send it now.
  void wake() { m_wake = true; }
  // What the thread asked of the server so far: reads of the team's changes
  // (most find none and cost one short statement), and the values fetched.
  struct Counts
  {
    qint64 reads = 0;
    qint64 cellsRead = 0;
  };
  Counts counts() const { return {m_reads, m_cellsRead}; }

private:
  void run();
  void connect(TeamCache &cache);
  // Takes in the journals of copies of the same team kept under another
  // address, and counts the edits waiting in copies of other teams.
  void adoptOtherCopies(TeamCache &cache, const QString &source);
  // Moves the journal to a copy of its own, for the team it was made for.
  void setAside(TeamCache &cache, const QString &heldSource);
  static void moveJournal(TeamCache &from, TeamCache &into);
  void replay(TeamCache &cache);
  void send(TeamCache &cache, const TeamCache::JournalEntry &entry, QVector<qint64> &touched);
  // The customer's id on the server, adding it there if it is not yet.
  // `merged` is set when it was known here twice and is one now.
  qint64 onServer(TeamCache &cache, qint64 customer, bool *merged);
  // Moves an edit the server will never take to the refused list, and shows
  // what the server holds in its place.
  void refuse(TeamCache &cache, const TeamCache::JournalEntry &entry, const PgError &why);
  void refuseAll(TeamCache &cache, qint64 customer, const QString &reason);
  // The server's value of a cell into the cache, unless an edit of it waits.
  void takeServerValue(TeamCache &cache, qint64 customer, int position);
  void catchUp(TeamCache &cache);
  // Waits up to `wait` for a notification or a wake(); true when one came.
  bool waitForWork(std::chrono::milliseconds wait);
  void sleepFor(std::chrono::milliseconds wait);
  void report(TeamCache &cache, State state, const QString &detail = QString());
  QString labelOf(TeamCache &cache, int position) const;

  Options m_options;
  Callbacks m_callbacks;
  std::unique_ptr<PgConnection> m_db;
  qint64 m_teamId = 0;
  QString m_channel;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_wake{true};
  Report m_last;
  qint64 m_elsewhere = 0;
  std::chrono::steady_clock::time_point m_lastCatchUp;
  // A notification came and its read waits for the gap to pass.
  bool m_readDue = false;
  // Sending waits until then after the server refused it for a while.
  std::chrono::steady_clock::time_point m_sendAfter;
  std::chrono::milliseconds m_sendRetry{0};
  bool m_sendHeld = false;
  bool m_reported = false;
  std::atomic<qint64> m_reads{0};
  std::atomic<qint64> m_cellsRead{0};
  std::thread m_thread;
};
