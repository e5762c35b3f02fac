#pragma once
#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class PgConnection;
class TeamCache;

// The thread that keeps the cache on this machine in step with the team's
// server: it connects (again and again, waiting longer each time, up to
// half a minute, while the server is away), LISTENs to the team's channel,
// sends the journal's edits in the order made, and reads what others changed
// after each notification. Reads of other writers' changes go by the
// server's transaction ids, so none is missed: neither while the panel was
// away nor when commits finish out of order.
class TeamSync
{
public:
  enum class State
  {
    Connecting,
    Online,
    Offline, // the server is not reached; edits wait in the journal
    Refused, // the server turns the login away; the detail says why
  };
  struct Report
  {
    State state = State::Connecting;
    QString detail;
    qint64 pending = 0; // edits in the journal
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
  };

  TeamSync(Options options, Callbacks callbacks);
  // Stops the thread, waiting for the step in progress.
  ~TeamSync();
  // The journal grew: send it now.
  void wake() { m_wake = true; }

private:
  void run();
  void connect(TeamCache &cache);
  void replay(TeamCache &cache);
  void catchUp(TeamCache &cache);
  // Waits up to `wait` for a notification or a wake(); true when one came.
  bool waitForWork(std::chrono::milliseconds wait);
  void sleepFor(std::chrono::milliseconds wait);
  void report(TeamCache &cache, State state, const QString &detail = QString());

  Options m_options;
  Callbacks m_callbacks;
  std::unique_ptr<PgConnection> m_db;
  qint64 m_teamId = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_wake{true};
  Report m_last;
  std::chrono::steady_clock::time_point m_lastCatchUp;
  bool m_reported = false;
  std::thread m_thread;
};
