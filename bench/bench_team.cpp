// Team mode against a real PostgreSQL server, as a team would load it, and
// as it holds up when someone else on the server misbehaves.
//
//   bench_team [--agents N] [--seconds S] [--rate R] [--customers N] [--idle S]
//              [--variants quiet,flood,held] [--flood-connections N]
//              [--lookup-customers N] [--lookups N] [--import-rows N]
//              [--cache-dir DIR] [--seed N]
//
// Each variant on a throw-away cluster of its own (tests/harness/pgcluster):
// one team of CUSTOMERS (2,000) customers under 5 labels and AGENTS (200)
// agents, each a TeamRows of its own (its connection, its LISTEN, its cache
// file), all in this process on this thread's event loop. After IDLE (10)
// seconds with nothing edited, the agents make RATE (20) edits a second in
// all for SECONDS (60): a random agent changes one value of a random customer
// in a random column, and the server is restarted (pg_ctl restart -m fast)
// half-way through. The variants differ only in who else is on the server
// while the agents edit:
//   quiet  nobody;
//   flood  an agent of another team, in a process of its own: one connection
//          LISTENs on its own team's channel and stays idle in a transaction
//          that holds a transaction id, and FLOOD_CONNECTIONS (4) more send
//          pg_notify as fast as they can on the team's channel as it would
//          guess it (velinde_<team id>) and on its own team's (the one its
//          own panel listened on), pausing while the notification queue is
//          more than a tenth full so that the cluster cannot fill its disk;
//   held   a session that only holds a transaction id open, idle, all along.
// Both come back after the restart, or after the server ended them, as
// someone set on it would. Printed for each variant:
//   - edit to visible: from the moment the editing panel hears that its edit
//     is on the server (TeamRows' `committed`) to the moment each other panel
//     announces the customer changed and shows the new value; over all, and
//     outside the restart (edits committed from 1 s before it until 10 s after
//     the last agent was back online are left out); made to visible, from
//     the write() on, and made to committed; how long each write() held the
//     panel's thread (here the thread of every panel: an edit that waits
//     delays what all of them show, and the edits after it);
//   - the restart: when each agent noticed and came back;
//   - edits lost: every value made must be on the server exactly once, in
//     velinde.cell or velinde.history, written by the agent that made it;
//   - CPU seconds of the server (the cluster's processes), of the agents
//     (this process) and of the intruder, idle and while editing, and what
//     the rest of the machine took meanwhile; the server's CPU per edit;
//   - what the agents asked of the server while editing (pg_stat_statements,
//     where the server has it): their reads of values a second and the rows
//     these returned; the commits of the whole database a second
//     (pg_stat_database); the fullest the notification queue was
//     (pg_notification_queue_usage()).
// Then the variants side by side, and once, on a cluster of its own:
//   - the resident memory of one panel's store in a process of its own, in
//     team mode and on the workbook;
//   - a customer looked up by name on the server among LOOKUP_CUSTOMERS
//     (1,000,000) as an agent, row-level security on, and in a panel's cache;
//   - importing IMPORT_ROWS (100,000) rows of 10 labels, beside the workbook's
//     own save of that sheet.
// LOOKUP_CUSTOMERS or IMPORT_ROWS 0 leaves that part out. The agents' cache
// files go into a temporary folder, or DIR.
//
//   bench_team --one-panel team URI PASSWORD CACHE CHATNAME
//   bench_team --one-panel workbook WORKBOOK CHATNAME
//   bench_team --one-panel none
// One store showing one customer (the memory figures above): prints rss_kb and
// hwm_kb.
//
//   bench_team --intruder flood URI PASSWORD CONNECTIONS LISTEN CHANNEL...
//   bench_team --intruder hold URI PASSWORD
// The intruder of the variants above, until it is killed; prints what it has
// done so far every half second.
#include "bench/benchclock.h"
#include "codes/rows/workbookrows.h"
#include "codes/support/diagnostic.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamrows.h"
#include "codes/team/teamschema.h"
#include "codes/xlsxCaoZuo.h"
#include "tests/harness/pgcluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = bench::Clock;
using bench::percentile;
using Key = CustomerRows::Key;

const Clock::time_point kEpoch = Clock::now();

// One clock for every thread: nanoseconds since the start.
qint64 nowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - kEpoch).count();
}

double msOf(qint64 ns)
{
  return static_cast<double>(ns) / 1e6;
}
double sOf(qint64 ns)
{
  return static_cast<double>(ns) / 1e9;
}

void printSpread(const char *name, const std::vector<double> &ms)
{
  const double max = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  std::printf("%s_ms p50 %.1f p95 %.1f p99 %.1f max %.1f count %zu\n", name, percentile(ms, 0.5), percentile(ms, 0.95),
              percentile(ms, 0.99), max, ms.size());
}

void printFast(const char *name, const std::vector<double> &ms)
{
  const double max = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  std::printf("%s_ms p50 %.3f p99 %.3f max %.3f count %zu\n", name, percentile(ms, 0.5), percentile(ms, 0.99), max, ms.size());
}

// Runs this thread's events until `done` holds or `timeout` passes.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= until)
      return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void spinFor(std::chrono::milliseconds duration)
{
  waitFor([] { return false; }, duration);
}

// ---- CPU of the server's processes, from /proc ----

struct ProcStat
{
  bool ok = false;
  int ppid = 0;
  long long own = 0;      // utime + stime, in clock ticks
  long long children = 0; // cutime + cstime: the children it has waited for
};

ProcStat procStat(int pid)
{
  ProcStat s;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line))
    return s;
  // The name in parentheses may hold spaces; the fields follow the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return s;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field)
    fields.push_back(field);
  if (fields.size() < 15)
    return s;
  // fields[0] is the 3rd field of stat(5): state, ppid, …, utime is the 14th.
  s.ppid = std::stoi(fields[1]);
  s.own = std::stoll(fields[11]) + std::stoll(fields[12]);
  s.children = std::stoll(fields[13]) + std::stoll(fields[14]);
  s.ok = true;
  return s;
}

std::vector<int> processIds()
{
  std::vector<int> pids;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (number)
      pids.push_back(pid);
  }
  return pids;
}

// The postmaster of the cluster on `port`: the one postgres process whose
// command line still names that port (its children write their titles over
// theirs).
int findPostmaster(int port)
{
  const QByteArray wanted = QByteArray("-p") + '\0' + QByteArray::number(port) + '\0';
  for (const int pid : processIds()) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
      continue;
    const QByteArray text = cmdline.readAll();
    if (text.contains("postgres") && text.contains(wanted))
      return pid;
  }
  return 0;
}

double ticksToSeconds(long long ticks)
{
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU time of the cluster so far: the postmaster's own, that of the
// children it has waited for (the kernel adds them to it), and that of the
// children still running.
double serverCpuSeconds(int postmaster)
{
  const ProcStat pm = procStat(postmaster);
  if (!pm.ok)
    return -1;
  long long ticks = pm.own + pm.children;
  for (const int pid : processIds()) {
    const ProcStat child = procStat(pid);
    if (child.ok && child.ppid == postmaster)
      ticks += child.own + child.children;
  }
  return ticksToSeconds(ticks);
}

// The CPU time the whole machine has spent busy since it started, from
// /proc/stat: what the others on it took is this less the server's and ours.
double machineBusySeconds()
{
  std::ifstream stat("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return ticksToSeconds(user + nice + system + irq + softirq + steal);
}

// The machine's load average over the last minute, as /proc says.
QString loadAverage()
{
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0) : QStringLiteral("?");
}

double agentsCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The cluster's postmasters come to this process when pg_ctl, their parent,
// exits (see run()); each is waited for once the cluster is gone, on every
// way out, so that none is left as a zombie.
struct PostmasterReaper
{
  std::vector<int> pids;
  ~PostmasterReaper()
  {
    for (const int pid : pids) {
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

// Whether a panel has read what is looked at of its team: it says it is
// online (a panel reads the team before it says so), and each of `names` is
// there with a value in every one of its `labels` columns, as the workbooks
// here are imported.
bool hasRead(const TeamRows &rows, const QStringList &names, int labels)
{
  if (rows.report().state != TeamSync::State::Online || rows.labels().size() != labels)
    return false;
  for (const QString &name : names) {
    const CustomerRows::Key key = rows.find(name);
    if (!key)
      return false;
    const QStringList values = rows.values(key);
    for (int position = 2; position <= labels; ++position)
      if (values.value(position - 1).isEmpty())
        return false;
  }
  return true;
}

// ---- the workbooks ----

// The labels of the agents' team.
constexpr int kLabels = 5;

QString customerName(int i)
{
  return QStringLiteral("客户%1").arg(i, 4, 10, QLatin1Char('0'));
}

const QStringList kLabels10{QStringLiteral("微信"), QStringLiteral("备注"), QStringLiteral("电话"), QStringLiteral("地址"),
                            QStringLiteral("标签"), QStringLiteral("来源"), QStringLiteral("城市"), QStringLiteral("生日"),
                            QStringLiteral("订单"), QStringLiteral("跟进")};

// A workbook as a team would bring it: the labels, then one row per
// customer, column A the chat name and the rest text.
void writeWorkbook(const QString &path, int rows, int labels, const std::function<QString(int)> &nameOf)
{
  QFile::remove(path);
  KeHuGuanLi book(path);
  book.ws->appendRow(kLabels10.mid(0, labels), WriteMode::PlainText);
  for (int r = 1; r <= rows; ++r) {
    QStringList row{nameOf(r)};
    for (int c = 2; c <= labels; ++c) {
      switch (c % 4) {
      case 0:
        row << QStringLiteral("138%1").arg(r * 7 + c, 8, 10, QLatin1Char('0'));
        break;
      case 1:
        row << QStringLiteral("第%1批 老客户").arg(r % 97);
        break;
      case 2:
        row << QStringLiteral("备注 %1 要回电").arg(r);
        break;
      default:
        row << QStringLiteral("杭州市 %1 号").arg(r % 1000);
        break;
      }
    }
    book.ws->appendRow(row);
  }
  book.save();
}

// ---- one panel's store in a process of its own ----

void printMemory()
{
  std::printf("rss_kb %ld\nhwm_kb %ld\n", bench::statusKb("VmRSS:"), bench::statusKb("VmHWM:"));
  std::fflush(stdout);
}

int onePanel(const QStringList &args)
{
  const QString kind = args.value(0);
  if (kind == QLatin1String("none")) {
    printMemory();
    return 0;
  }
  if (kind == QLatin1String("workbook") && args.size() == 3) {
    KeHuGuanLi book(args.at(1));
    WorkbookRows rows(book);
    const Key key = rows.find(args.at(2));
    if (!key || rows.values(key).isEmpty())
      return 1;
    printMemory();
    return 0;
  }
  if (kind == QLatin1String("team") && args.size() == 5) {
    TeamSync::Options options;
    options.uri = args.at(1);
    options.password = args.at(2);
    options.cachePath = args.at(3);
    TeamRows rows(options);
    // The panel shows the customer once the first read from the server is in.
    if (!waitFor([&] { return hasRead(rows, {args.at(4)}, kLabels); }, std::chrono::minutes(3)))
      return 1;
    // As a panel would sit there after showing it, with the sync thread idle.
    spinFor(std::chrono::seconds(2));
    printMemory();
    return 0;
  }
  std::fprintf(stderr, "usage: bench_team --one-panel team URI PASSWORD CACHE CHATNAME | workbook PATH CHATNAME | none\n");
  return 2;
}

struct Memory
{
  long rss = 0;
  long hwm = 0;
};

Memory childMemory(const QStringList &args)
{
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--one-panel")} + args);
  Memory m;
  if (!child.waitForFinished(240000) || child.exitCode() != 0) {
    std::fprintf(stderr, "the one-panel process failed: %s\n", child.readAllStandardError().constData());
    child.kill();
    child.waitForFinished();
    return m;
  }
  for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 2)
      continue;
    if (parts[0] == "rss_kb")
      m.rss = parts[1].toLong();
    if (parts[0] == "hwm_kb")
      m.hwm = parts[1].toLong();
  }
  return m;
}

// ---- someone else on the server: a flood of notifications, a transaction held ----

// The share of the notification queue (8 GB on the server's disk at most)
// above which the flood waits: a listener that never reads keeps every
// notification in the queue until the server restarts.
constexpr double kQueueCap = 0.1;

// A transaction that holds a transaction id and stays idle, on a connection
// that LISTENs on `listen` first (an empty name: no LISTEN); made anew
// whenever the server ends it. Meanwhile only the socket is watched, so that
// the server's idle_in_transaction_session_timeout, where set, ends it as it
// would end anyone's idle transaction.
void holdTransaction(const QString &uri, const QString &password, const QString &listen, std::atomic<long long> &holds,
                     std::atomic<long long> &failures)
{
  for (;;) {
    try {
      PgConnection db(uri, password, 5);
      if (!listen.isEmpty())
        db.run(QStringLiteral("LISTEN ") + db.quoteIdentifier(listen));
      db.run(QStringLiteral("BEGIN"));
      db.exec("SELECT pg_current_xact_id()");
      ++holds;
      while (db.isOpen()) {
        pollfd p{db.socket(), POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0)
          db.notifications(); // throws once the server has closed the connection
      }
    } catch (const PgError &) {
      ++failures;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Notifications on every one of `channels` in one statement, hence one
// commit and one wake-up of every listener of the database, again and again
// as fast as the connection goes.
void flood(const QString &uri, const QString &password, const QStringList &channels, std::atomic<long long> &sent,
           std::atomic<long long> &pausedMs, std::atomic<long long> &failures)
{
  QStringList elements;
  for (QString channel : channels)
    elements << QLatin1Char('"') +
                    channel.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                    QLatin1Char('"');
  const QString array = QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
  for (;;) {
    try {
      PgConnection db(uri, password, 5);
      auto looked = Clock::now() - std::chrono::seconds(1);
      for (;;) {
        if (Clock::now() - looked > std::chrono::milliseconds(200)) {
          looked = Clock::now();
          if (db.exec("SELECT pg_notification_queue_usage()").text(0, 0).toDouble() > kQueueCap) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pausedMs += 200;
            continue;
          }
        }
        db.exec("SELECT pg_notify(c, '') FROM unnest($1::text[]) c", {array});
        sent += channels.size();
      }
    } catch (const PgError &) {
      // Turned away (a limit of connections for the login) or cut off (the
      // restart): again in a moment.
      ++failures;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

int intruder(const QStringList &args)
{
  // Gone with the benchmark, however it ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const QString kind = args.value(0);
  const QString uri = args.value(1), password = args.value(2);
  bool ok = false;
  const int connections = args.value(3).toInt(&ok);
  std::atomic<long long> holds{0}, sent{0}, pausedMs{0}, failures{0};
  std::vector<std::thread> threads;
  if (kind == QLatin1String("hold") && args.size() == 3) {
    threads.emplace_back(holdTransaction, uri, password, QString(), std::ref(holds), std::ref(failures));
  } else if (kind == QLatin1String("flood") && args.size() >= 6 && ok && connections > 0) {
    threads.emplace_back(holdTransaction, uri, password, args.at(4), std::ref(holds), std::ref(failures));
    // The transaction first, before the flood takes the login's other
    // connections: the server may allow it only a few.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (holds == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < connections; ++i)
      threads.emplace_back(flood, uri, password, args.mid(5), std::ref(sent), std::ref(pausedMs), std::ref(failures));
  } else {
    std::fprintf(stderr, "usage: bench_team --intruder flood URI PASSWORD CONNECTIONS LISTEN CHANNEL... | hold URI PASSWORD\n");
    return 2;
  }
  // Until killed; the threads never end.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("holds %lld notifications %lld paused_ms %lld connection_failures %lld\n", holds.load(), sent.load(), pausedMs.load(),
                failures.load());
    std::fflush(stdout);
  }
}

// The intruder in a process of its own (its CPU apart from the agents'), for
// as long as this object lives.
class Intruder
{
public:
  struct Report
  {
    long long holds = 0;
    long long notifications = 0;
    long long pausedMs = 0;
    long long connectionFailures = 0;
    double cpuSeconds = 0;
  };

  explicit Intruder(const QStringList &args)
  {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--intruder")} + args);
    if (!m_process.waitForStarted())
      throw std::runtime_error("the intruder's process did not start: " + m_process.errorString().toStdString());
  }
  ~Intruder() { stop(); }

  // The CPU time it has taken so far, all its threads.
  double cpuSeconds() const { return ticksToSeconds(procStat(static_cast<int>(m_process.processId())).own); }

  // Ends it; what it had done by its last line, and the CPU it took.
  Report stop()
  {
    if (m_process.state() == QProcess::NotRunning)
      return m_report;
    m_report.cpuSeconds = cpuSeconds();
    m_process.kill();
    m_process.waitForFinished();
    const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> fields = lines.last().split(' ');
    for (int i = 0; i + 1 < fields.size(); i += 2) {
      const long long value = fields.at(i + 1).toLongLong();
      if (fields.at(i) == "holds")
        m_report.holds = value;
      else if (fields.at(i) == "notifications")
        m_report.notifications = value;
      else if (fields.at(i) == "paused_ms")
        m_report.pausedMs = value;
      else if (fields.at(i) == "connection_failures")
        m_report.connectionFailures = value;
    }
    return m_report;
  }

private:
  QProcess m_process;
  Report m_report;
};

// ---- what the server saw ----

// pg_notification_queue_usage(), four times a second on a thread of its
// own, through the restart.
class QueueWatch
{
public:
  explicit QueueWatch(const QString &uri)
  {
    m_thread = std::thread([this, uri] { run(uri); });
  }
  ~QueueWatch()
  {
    m_stop = true;
    m_thread.join();
  }
  // The highest share seen since the last call.
  double takeHighest()
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const double highest = m_highest;
    m_highest = 0;
    return highest;
  }

private:
  void run(const QString &uri)
  {
    std::unique_ptr<PgConnection> db;
    while (!m_stop) {
      try {
        if (!db)
          db = std::make_unique<PgConnection>(uri, QString::fromLatin1(PgCluster::kAdminPassword), 5);
        const double usage = db->exec("SELECT pg_notification_queue_usage()").text(0, 0).toDouble();
        std::lock_guard<std::mutex> lock(m_lock);
        m_highest = std::max(m_highest, usage);
      } catch (const PgError &) {
        db.reset(); // the restart: connected again on the next turn
      }
      for (int i = 0; i < 5 && !m_stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::mutex m_lock;
  double m_highest = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// pg_stat_statements counts every statement by login, so that the agents'
// reads can be told from the rest; it must be loaded when the server
// starts. False, and the cluster as it was, where the server lacks it.
bool loadStatementCounts(PgCluster &cluster, PostmasterReaper &reaper)
{
  if (cluster.superuserSql(QStringLiteral("SELECT count(*) FROM pg_available_extensions WHERE name = 'pg_stat_statements'")) !=
      QLatin1String("1"))
    return false;
  try {
    cluster.superuserSql(QStringLiteral("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'"));
    cluster.restart();
    reaper.pids.push_back(findPostmaster(cluster.port()));
    cluster.superuserSql(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"), QStringLiteral("velinde"));
    return true;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "pg_stat_statements not loaded: %s\n", e.what());
    cluster.superuserSql(QStringLiteral("ALTER SYSTEM RESET shared_preload_libraries"));
    cluster.restart();
    reaper.pids.push_back(findPostmaster(cluster.port()));
    return false;
  }
}

// What the team's agents (logins agent…) asked of the server so far: their
// reads of values (statements that select from velinde.cell, a cursor's
// included), the rows their selects and fetches returned, all their
// statements; -1 without pg_stat_statements. And the commits of the whole
// database (pg_stat_database), whoever made them. The server keeps both
// over the restart.
struct ServerCounts
{
  double reads = -1;
  double rows = -1;
  double statements = -1;
  double commits = -1;
};

ServerCounts serverCounts(const PgCluster &cluster, bool statementCounts)
{
  ServerCounts c;
  c.commits = cluster.superuserSql(QStringLiteral("SELECT xact_commit FROM pg_stat_database WHERE datname = 'velinde'")).toDouble();
  if (!statementCounts)
    return c;
  const QStringList fields =
      cluster
          .superuserSql(QStringLiteral("SELECT coalesce(sum(s.calls) FILTER (WHERE split_part(lower(ltrim(s.query)), ' ', 1) IN "
                                       "('select', 'declare', 'with') AND s.query ILIKE '%velinde.cell%'), 0), "
                                       "coalesce(sum(s.rows) FILTER (WHERE split_part(lower(ltrim(s.query)), ' ', 1) IN "
                                       "('select', 'fetch', 'with')), 0), coalesce(sum(s.calls), 0) "
                                       "FROM pg_stat_statements s JOIN pg_roles r ON r.oid = s.userid WHERE r.rolname LIKE 'agent%'"),
                        QStringLiteral("velinde"))
          .split(QLatin1Char('|'));
  if (fields.size() == 3) {
    c.reads = fields.at(0).toDouble();
    c.rows = fields.at(1).toDouble();
    c.statements = fields.at(2).toDouble();
  }
  return c;
}

// The channel that a session of the team's database LISTENed on, as
// pg_stat_statements has the statement; empty where it has none. Asked while
// one panel alone has listened: a LISTEN inside a function that runs as its
// owner is counted as the owner's, not the panel's login's.
QString listenedChannel(const PgCluster &cluster)
{
  const QString statement = cluster.superuserSql(
      QStringLiteral("SELECT query FROM pg_stat_statements WHERE query ILIKE 'listen %' AND "
                     "dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) LIMIT 1"),
      QStringLiteral("velinde"));
  QString channel = statement.mid(statement.indexOf(QLatin1Char(' ')) + 1).trimmed();
  if (channel.endsWith(QLatin1Char(';')))
    channel.chop(1);
  if (channel.size() >= 2 && channel.startsWith(QLatin1Char('"')) && channel.endsWith(QLatin1Char('"')))
    channel = channel.mid(1, channel.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
  else
    channel = channel.toLower(); // an identifier unquoted is folded
  return statement.isEmpty() ? QString() : channel;
}

// ---- the agents ----

// Who else is on the server while the agents edit (see the top of this file).
enum class Variant {
  Quiet,
  Flood,
  Held,
};

const std::vector<Variant> kVariants{Variant::Quiet, Variant::Flood, Variant::Held};

const char *nameOf(Variant variant)
{
  switch (variant) {
  case Variant::Quiet:
    return "quiet";
  case Variant::Flood:
    return "flood";
  case Variant::Held:
    return "held";
  }
  return "?";
}

struct Options
{
  int agents = 200;
  int seconds = 60;
  double rate = 20;
  int customers = 2000;
  int idle = 10;
  int lookupCustomers = 1000000;
  int lookups = 10000;
  int importRows = 100000;
  QString cacheDir;
  unsigned seed = 1;
  std::vector<Variant> variants = kVariants;
  int floodConnections = 4;
};

struct Edit
{
  int agent;
  QString name;
  int position;
  QString value;
  qint64 madeNs;
  bool refused = false; // write() threw: the panel said at once that it did not keep it
};

struct Agent
{
  int index = 0;
  QString login;
  std::unique_ptr<TeamRows> rows;
  QHash<QString, Key> keys;         // chat name → this panel's key
  QHash<Key, QVector<int>> waiting; // others' edits not yet shown here, by customer
  QHash<Key, qint64> announced;     // when this panel last announced a customer changed
  // This panel's edits in the journal, in the order made: the sync thread
  // sends them in that order and says so through `committed`.
  struct InFlight
  {
    Key key;
    int position;
    int edit;
  };
  std::mutex inFlightLock;
  std::deque<InFlight> inFlight;
  qint64 downNs = -1; // first seen not online after the restart began
  qint64 upNs = -1;   // first seen online again after that

  // The sync thread ends before what its `committed` writes into goes.
  ~Agent() { rows.reset(); }
};

// What every thread writes into: stamps by edit, made ahead of the run.
struct Stamps
{
  explicit Stamps(size_t edits)
      : committedNs(new std::atomic<qint64>[edits])
      , version(new std::atomic<qint64>[edits])
  {
    for (size_t i = 0; i < edits; ++i) {
      committedNs[i] = -1;
      version[i] = 0;
    }
  }
  std::unique_ptr<std::atomic<qint64>[]> committedNs;
  std::unique_ptr<std::atomic<qint64>[]> version;
  std::atomic<int> unmatched{0}; // `committed` for no edit made here: none expected
};

int editOfValue(const QString &value)
{
  const int at = value.indexOf(QLatin1String("-e"));
  return value.startsWith(QLatin1Char('a')) && at > 0 ? value.mid(at + 2).toInt() : -1;
}

// The diagnostic lines of a variant, by kind.
struct Diagnostics
{
  std::mutex lock;
  int lines = 0;
  int refusedEdits = 0;
  std::map<QString, int> kinds; // by first line
};

// What a variant came to, for the table that puts them side by side.
struct Outcome
{
  Variant variant = Variant::Quiet;
  bool ran = false;    // the agents read the team and edited
  bool faults = false; // an edit lost, doubled or misplaced; a panel left behind
  int planned = 0;
  int made = 0;
  int refused = 0; // by the panel at once: write() threw
  int lost = 0;
  double writeP99 = 0; // how long write() held the panel's thread, ms
  double writeMax = 0;
  double visibleP50 = 0; // edit to visible outside the restart, ms
  double visibleP99 = 0;
  double serverCpu = 0; // seconds while editing
  double readsPerSecond = -1;
  double rowsPerSecond = -1;
  double commitsPerSecond = -1;
  double queueHighest = 0;
  double notificationsPerSecond = -1;
};

QString loginOf(int i)
{
  return QStringLiteral("agent%1").arg(i + 1, 3, 10, QLatin1Char('0'));
}

// The intruder's login, an agent of a team of its own.
const QString kIntruder = QStringLiteral("intruder");

// One variant on a cluster of its own: the team, its agents, the intruder
// if any, the edits through the restart, and the checks.
Outcome editingRun(const Options &o, Variant variant, const QTemporaryDir &work, const QString &cacheRoot, bool adopting,
                   Diagnostics &diagnostics)
{
  Outcome outcome;
  outcome.variant = variant;
  {
    std::lock_guard<std::mutex> lock(diagnostics.lock);
    diagnostics.lines = 0;
    diagnostics.refusedEdits = 0;
    diagnostics.kinds.clear();
  }
  PostmasterReaper reaper;
  {
    PgCluster cluster;
    reaper.pids.push_back(findPostmaster(cluster.port()));
    const bool statementCounts = loadStatementCounts(cluster, reaper);
    auto admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    teamschema::initialize(*admin);
    const QString team = QStringLiteral("bench");
    const QString book = work.filePath(QStringLiteral("team.xlsx"));
    writeWorkbook(book, o.customers, kLabels, customerName);
    auto t = Clock::now();
    teamadmin::importWorkbook(*admin, book, team);
    std::printf("# %d agents, %d customers x %d labels, %.0f edits/s for %d s, server restart at %d s\n", o.agents, o.customers, kLabels,
                o.rate, o.seconds, o.seconds / 2);
    std::printf("import_%d_customers_s %.2f\n", o.customers, bench::msSince(t) / 1000);
    t = Clock::now();
    for (int i = 0; i < o.agents; ++i)
      teamadmin::addAgent(*admin, loginOf(i), QStringLiteral("pw-") + loginOf(i), team);
    std::printf("add_agents_s %.2f\n", bench::msSince(t) / 1000);
    const qint64 teamId = teamadmin::teamId(*admin, team);
    // The intruder's own team, of one customer.
    qint64 otherTeamId = 0;
    if (variant != Variant::Quiet) {
      const QString otherBook = work.filePath(QStringLiteral("other.xlsx"));
      writeWorkbook(otherBook, 1, 3, [](int) { return QStringLiteral("别队客户"); });
      teamadmin::importWorkbook(*admin, otherBook, QStringLiteral("other"));
      teamadmin::addAgent(*admin, kIntruder, QStringLiteral("pw-") + kIntruder, QStringLiteral("other"));
      otherTeamId = teamadmin::teamId(*admin, QStringLiteral("other"));
    }
    admin.reset(); // the restart would end it anyway
    std::printf("max_connections %s\n", qPrintable(cluster.superuserSql(QStringLiteral("SHOW max_connections"))));
    std::printf("statement_counts %s\n", statementCounts ? "pg_stat_statements" : "none (the server has no pg_stat_statements)");
    QueueWatch queue(cluster.uri());

    // What the intruder notifies: the team's channel as it would guess it,
    // and its own team's, the one its own panel listens on.
    QString intruderListens;
    QStringList channels{QStringLiteral("velinde_%1").arg(teamId)};
    if (variant == Variant::Flood) {
      if (statementCounts) {
        // Its panel's statements inside functions too, should it LISTEN
        // from one; for its login alone, so that the agents' counts stay
        // those of their own statements. No other panel has listened yet.
        cluster.superuserSql(QStringLiteral("ALTER ROLE %1 SET pg_stat_statements.track = 'all'").arg(kIntruder));
        TeamSync::Options options;
        options.uri = cluster.uri(kIntruder);
        options.password = QStringLiteral("pw-") + kIntruder;
        options.cachePath = work.filePath(QStringLiteral("intruder.sqlite"));
        TeamRows own(options);
        if (waitFor([&] { return own.report().state == TeamSync::State::Online; }, std::chrono::minutes(1)))
          intruderListens = listenedChannel(cluster);
      }
      const bool seen = !intruderListens.isEmpty();
      if (!seen)
        intruderListens = QStringLiteral("velinde_%1").arg(otherTeamId);
      if (!channels.contains(intruderListens))
        channels << intruderListens;
      std::printf("# the intruder, an agent of another team, listens on %s (%s) and notifies %s from %d connections\n",
                  qPrintable(intruderListens), seen ? "as its own panel did" : "guessed: its panel's LISTEN was not seen",
                  qPrintable(channels.join(QLatin1String(", "))), o.floodConnections);
    }

    const size_t capacity = static_cast<size_t>(std::llround(o.rate * o.seconds)) + 16;
    Stamps stamps(capacity);
    std::vector<Edit> edits;
    edits.reserve(capacity);
    std::vector<qint64> seenNs; // by edit × agent
    qint64 restartBeginNs = -1;

    std::vector<std::unique_ptr<Agent>> agents;
    t = Clock::now();
    for (int i = 0; i < o.agents; ++i) {
      auto agent = std::make_unique<Agent>();
      agent->index = i;
      agent->login = loginOf(i);
      TeamSync::Options options;
      options.uri = cluster.uri(agent->login);
      options.password = QStringLiteral("pw-") + agent->login;
      options.team = team;
      options.cachePath = cacheRoot + QStringLiteral("/%1.sqlite").arg(agent->login);
      QFile::remove(options.cachePath);
      Agent *self = agent.get();
      Stamps *shared = &stamps;
      // On the agent's sync thread, right after the edit left its journal.
      // Whatever else the callback is told of the edit is not needed here.
      agent->rows = std::make_unique<TeamRows>(options, [self, shared](qint64 customer, int position, qint64 version, auto &&...) {
        const qint64 now = nowNs();
        std::lock_guard<std::mutex> lock(self->inFlightLock);
        const auto found = std::find_if(self->inFlight.begin(), self->inFlight.end(),
                                        [&](const Agent::InFlight &f) { return f.key == customer && f.position == position; });
        if (found == self->inFlight.end()) {
          ++shared->unmatched;
          return;
        }
        shared->committedNs[static_cast<size_t>(found->edit)] = now;
        shared->version[static_cast<size_t>(found->edit)] = version;
        self->inFlight.erase(found);
      });
      QObject::connect(agent->rows.get(), &CustomerRows::noticesChanged, agent->rows.get(), [self, &restartBeginNs] {
        if (restartBeginNs < 0)
          return;
        const bool online = self->rows->report().state == TeamSync::State::Online;
        if (!online && self->downNs < 0)
          self->downNs = nowNs();
        if (online && self->downNs >= 0 && self->upNs < 0)
          self->upNs = nowNs();
      });
      agents.push_back(std::move(agent));
    }
    // Every agent has read the team: every customer is there, and a
    // hundredth of them and the last have their values.
    QStringList names, sample;
    for (int i = 1; i <= o.customers; ++i) {
      names << customerName(i);
      if (i % 100 == 0 || i == o.customers)
        sample << customerName(i);
    }
    std::vector<bool> hasReadTeam(agents.size(), false);
    const bool ready = waitFor(
        [&] {
          bool all = true;
          for (size_t i = 0; i < agents.size(); ++i) {
            if (hasReadTeam[i])
              continue;
            const TeamRows &rows = *agents[i]->rows;
            hasReadTeam[i] = hasRead(rows, {names.last()}, kLabels) && rows.chatNames().size() == o.customers &&
                             hasRead(rows, sample, kLabels);
            all = all && hasReadTeam[i];
          }
          return all;
        },
        std::chrono::minutes(10));
    std::printf("first_sync_all_agents_s %.2f\n", bench::msSince(t) / 1000);
    if (!ready) {
      std::printf("error: not every agent read the team within 10 minutes\n");
      outcome.faults = true;
      return outcome;
    }
    for (auto &a : agents)
      for (const auto &[key, name] : a->rows->chatNames())
        a->keys.insert(name, key);

    // Another panel shows an edit once it has announced the customer's change
    // and its values hold the edit's.
    const auto check = [&](Agent &b, Key key) {
      const auto found = b.waiting.find(key);
      if (found == b.waiting.end() || found->isEmpty())
        return;
      const QStringList values = b.rows->values(key);
      const qint64 now = nowNs();
      QVector<int> &list = *found;
      for (int i = list.size() - 1; i >= 0; --i) {
        const Edit &e = edits[static_cast<size_t>(list[i])];
        if (values.value(e.position - 1) == e.value) {
          seenNs[static_cast<size_t>(list[i]) * static_cast<size_t>(o.agents) + static_cast<size_t>(b.index)] = now;
          list.remove(i);
        }
      }
    };
    seenNs.assign(capacity * static_cast<size_t>(o.agents), -1);
    for (auto &a : agents) {
      Agent *b = a.get();
      QObject::connect(b->rows.get(), &CustomerRows::changed, b->rows.get(), [&, b](Key key) {
        b->announced[key] = nowNs();
        if (key != 0) {
          check(*b, key);
          return;
        }
        const QList<Key> keys = b->waiting.keys();
        for (const Key k : keys)
          check(*b, k);
      });
    }

    // Idle: 200 connections that listen, and the heartbeat read of each.
    spinFor(std::chrono::seconds(2));
    int postmaster = findPostmaster(cluster.port());
    double serverIdle0 = serverCpuSeconds(postmaster), agentsIdle0 = agentsCpuSeconds();
    spinFor(std::chrono::seconds(o.idle));
    const double serverIdle = serverCpuSeconds(postmaster) - serverIdle0, agentsIdle = agentsCpuSeconds() - agentsIdle0;
    std::printf("idle_cpu_s_per_s server %.3f agents %.3f (over %d s)\n", serverIdle / o.idle, agentsIdle / o.idle, o.idle);

    // The intruder, from now until the edits end.
    std::unique_ptr<Intruder> intruder;
    if (variant != Variant::Quiet) {
      const QString uri = cluster.uri(kIntruder), password = QStringLiteral("pw-") + kIntruder;
      intruder = std::make_unique<Intruder>(
          variant == Variant::Flood
              ? QStringList{QStringLiteral("flood"), uri, password, QString::number(o.floodConnections), intruderListens} + channels
              : QStringList{QStringLiteral("hold"), uri, password});
      const bool holding = waitFor(
          [&] {
            return cluster.superuserSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND "
                                                       "backend_xid IS NOT NULL AND state = 'idle in transaction'")
                                            .arg(kIntruder)) != QLatin1String("0");
          },
          std::chrono::seconds(30));
      if (!holding)
        std::printf("error: the intruder holds no transaction id after 30 s\n");
      spinFor(std::chrono::seconds(2)); // the flood under way
    }
    const ServerCounts counts0 = serverCounts(cluster, statementCounts);
    queue.takeHighest();

    // The edits, at a steady rate.
    std::mt19937 random(o.seed);
    const int total = static_cast<int>(std::llround(o.rate * o.seconds));
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    int writeFailures = 0;
    std::vector<double> writeMs; // how long each write() held the panel's thread
    const auto makeEdit = [&](int i) {
      const int a = static_cast<int>(random() % static_cast<unsigned>(o.agents));
      Agent &agent = *agents[static_cast<size_t>(a)];
      const QString name = names.at(static_cast<int>(random() % static_cast<unsigned>(o.customers)));
      const int position = 2 + static_cast<int>(random() % (kLabels - 1));
      const Key key = agent.keys.value(name);
      const QString value = QStringLiteral("a%1-e%2").arg(a + 1).arg(i);
      QStringList values = agent.rows->values(key);
      values[position - 1] = value;
      edits.push_back({a, name, position, value, nowNs()});
      {
        std::lock_guard<std::mutex> lock(agent.inFlightLock);
        agent.inFlight.push_back({key, position, i});
      }
      const auto writing = Clock::now();
      try {
        agent.rows->write(key, values);
        writeMs.push_back(bench::msSince(writing));
      } catch (const std::exception &e) {
        writeMs.push_back(bench::msSince(writing));
        ++writeFailures;
        edits.back().refused = true;
        std::fprintf(stderr, "edit %d not kept: %s\n", i, e.what());
        std::lock_guard<std::mutex> lock(agent.inFlightLock);
        agent.inFlight.pop_back();
        return;
      }
      for (auto &b : agents)
        if (b->index != a)
          b->waiting[b->keys.value(name)].append(i);
    };

    std::thread restarter;
    qint64 restartEndNs = -1;
    double serverBeforeRestart = -1, oldServerFinal = -1;
    QString restartError;
    const int oldPostmaster = postmaster;
    const QString loadBefore = loadAverage();
    const double machine0 = machineBusySeconds();
    const double server0 = serverCpuSeconds(postmaster), agents0 = agentsCpuSeconds();
    const double intruder0 = intruder ? intruder->cpuSeconds() : 0;
    const qint64 startNs = nowNs();
    const auto start = Clock::now();
    int made = 0;
    QEventLoop loop;
    // One edit per turn of the event loop, so that the panels' events go on
    // between edits that fell behind; none after the editing time, however
    // few were made (a write that waits keeps the thread of every panel here).
    const auto end = start + std::chrono::seconds(o.seconds);
    std::function<void()> tick = [&] {
      if (made < total && Clock::now() < end && start + std::chrono::duration_cast<Clock::duration>(period * made) <= Clock::now())
        makeEdit(made++);
      if (made >= total || Clock::now() >= end)
        return;
      const auto next = start + std::chrono::duration_cast<Clock::duration>(period * made);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      QTimer::singleShot(static_cast<int>(std::max<qint64>(0, wait)), Qt::PreciseTimer, &loop, tick);
    };
    // The timers go with `loop`: none is left to fire once this run is over.
    QTimer::singleShot(0, Qt::PreciseTimer, &loop, tick);
    // On a thread of its own: pg_ctl waits for the server, and the agents'
    // events must go on meanwhile.
    QTimer::singleShot(o.seconds * 500, &loop, [&] {
      restartBeginNs = nowNs();
      restarter = std::thread([&] {
        serverBeforeRestart = serverCpuSeconds(oldPostmaster);
        try {
          cluster.restart();
        } catch (const std::exception &e) {
          restartError = QString::fromUtf8(e.what());
        }
        restartEndNs = nowNs();
        rusage usage{};
        int status = 0;
        if (adopting && wait4(oldPostmaster, &status, 0, &usage) == oldPostmaster)
          oldServerFinal = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      });
    });
    QTimer::singleShot(o.seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (restarter.joinable())
      restarter.join();
    const qint64 endNs = nowNs();
    postmaster = findPostmaster(cluster.port());
    reaper.pids.push_back(postmaster);
    const double agentsRun = agentsCpuSeconds() - agents0;
    const double machineRun = machineBusySeconds() - machine0;
    std::printf("# %u cores, load average %s as editing began, %s as it ended\n", std::thread::hardware_concurrency(),
                qPrintable(loadBefore), qPrintable(loadAverage()));
    const double newServer = serverCpuSeconds(postmaster);
    const bool exact = oldServerFinal >= 0;
    const double serverRun = (exact ? oldServerFinal : serverBeforeRestart) - server0 + std::max(0.0, newServer);
    const ServerCounts counts1 = serverCounts(cluster, statementCounts);
    const double queueHighest = queue.takeHighest();
    Intruder::Report intruded;
    if (intruder)
      intruded = intruder->stop();
    const double intruderRun = intruder ? intruded.cpuSeconds - intruder0 : 0;

    // Every edit on the server, and every panel showing what the server holds.
    t = Clock::now();
    const bool drained = waitFor(
        [&] { return std::none_of(agents.begin(), agents.end(), [](const std::unique_ptr<Agent> &a) { return a->rows->hasPending(); }); },
        std::chrono::minutes(3));
    std::printf("drain_s %.2f%s\n", bench::msSince(t) / 1000, drained ? "" : " (edits still pending after 3 minutes)");
    // A value another panel never showed, because a later edit of the same
    // value was on the server before it read it, was overwritten, not lost.
    const auto overwritten = [&](int edit, const QStringList &values) {
      const Edit &e = edits[static_cast<size_t>(edit)];
      const int shown = editOfValue(values.value(e.position - 1));
      return shown >= 0 && shown != edit && stamps.version[static_cast<size_t>(edit)] > 0 &&
             stamps.version[static_cast<size_t>(shown)] > stamps.version[static_cast<size_t>(edit)];
    };
    long long superseded = 0, missing = 0;
    const auto count = [&] {
      superseded = 0;
      missing = 0;
      for (auto &b : agents)
        for (auto it = b->waiting.begin(); it != b->waiting.end(); ++it) {
          if (it->isEmpty())
            continue;
          const QStringList values = b->rows->values(it.key());
          for (const int edit : *it)
            (overwritten(edit, values) ? superseded : missing) += 1;
        }
      return missing == 0;
    };
    waitFor(count, std::chrono::seconds(60));
    // A pair never shown is one of two: the panel holds the value but never
    // announced the customer after it came (so a panel showing it would not
    // refresh), or the panel holds another value that is no later edit (the
    // value was written over with an older one).
    long long heldUnannounced = 0, otherValue = 0;
    int told = 0;
    for (auto &b : agents)
      for (auto it = b->waiting.begin(); it != b->waiting.end(); ++it) {
        if (it->isEmpty())
          continue;
        const QStringList values = b->rows->values(it.key());
        for (const int edit : *it) {
          if (overwritten(edit, values))
            continue;
          const Edit &e = edits[static_cast<size_t>(edit)];
          const bool held = values.value(e.position - 1) == e.value;
          (held ? heldUnannounced : otherValue) += 1;
          const qint64 committed = stamps.committedNs[static_cast<size_t>(edit)];
          const qint64 announced = b->announced.value(it.key(), -1);
          if (told++ < 8)
            std::printf("#   never shown: %s (%s column %d, committed at %.3f s) in agent %d, which holds \"%s\"; "
                        "customer last announced there %s\n",
                        qPrintable(e.value), qPrintable(e.name), e.position, sOf(committed - startNs), b->index + 1,
                        qPrintable(values.value(e.position - 1)),
                        announced < 0 ? "never in the run"
                                      : qPrintable(QStringLiteral("at %1 s").arg(sOf(announced - startNs), 0, 'f', 3)));
        }
      }

    // The restart as the agents saw it.
    qint64 firstDown = -1, lastUp = -1;
    int neverDown = 0, neverUp = 0;
    std::vector<double> backAfter;
    for (auto &a : agents) {
      if (a->downNs < 0) {
        ++neverDown;
        continue;
      }
      firstDown = firstDown < 0 ? a->downNs : std::min(firstDown, a->downNs);
      if (a->upNs < 0) {
        ++neverUp;
        continue;
      }
      lastUp = std::max(lastUp, a->upNs);
      backAfter.push_back(msOf(a->upNs - restartEndNs));
    }
    std::printf("restart_s begin %.2f pg_ctl_returned %.2f first_agent_offline %.2f last_agent_online %.2f (since editing began)\n",
                sOf(restartBeginNs - startNs), sOf(restartEndNs - startNs), firstDown < 0 ? -1.0 : sOf(firstDown - startNs),
                lastUp < 0 ? -1.0 : sOf(lastUp - startNs));
    std::printf("restart_pg_ctl_s %.2f%s\n", sOf(restartEndNs - restartBeginNs),
                restartError.isEmpty() ? "" : qPrintable(QStringLiteral(" error: ") + restartError));
    printSpread("agent_online_after_pg_ctl_returned", backAfter);
    std::printf("agents_never_offline %d never_back_online %d\n", neverDown, neverUp);

    // Edit to visible, per edit and other agent.
    const qint64 windowFrom = restartBeginNs - 1000000000LL;
    const qint64 windowTo = (lastUp >= 0 ? lastUp : endNs) + 10000000000LL;
    std::vector<double> all, outside, commitAll, commitOutside, madeAll, madeOutside;
    long long negative = 0, uncommitted = 0;
    for (int i = 0; i < made; ++i) {
      const qint64 committed = stamps.committedNs[static_cast<size_t>(i)];
      if (edits[static_cast<size_t>(i)].refused)
        continue;
      if (committed < 0) {
        ++uncommitted;
        continue;
      }
      const bool inWindow = committed >= windowFrom && committed <= windowTo;
      const double toCommit = msOf(committed - edits[static_cast<size_t>(i)].madeNs);
      commitAll.push_back(toCommit);
      if (!inWindow)
        commitOutside.push_back(toCommit);
      for (int b = 0; b < o.agents; ++b) {
        const qint64 seen = seenNs[static_cast<size_t>(i) * static_cast<size_t>(o.agents) + static_cast<size_t>(b)];
        if (seen < 0)
          continue;
        if (seen < committed)
          ++negative;
        all.push_back(msOf(seen - committed));
        madeAll.push_back(msOf(seen - edits[static_cast<size_t>(i)].madeNs));
        if (!inWindow) {
          outside.push_back(msOf(seen - committed));
          madeOutside.push_back(msOf(seen - edits[static_cast<size_t>(i)].madeNs));
        }
      }
    }
    std::printf("edits_made %d of %d write_failures %d committed %lld uncommitted %lld unmatched_commits %d\n", made, total, writeFailures,
                static_cast<long long>(made - writeFailures) - uncommitted, uncommitted, stamps.unmatched.load());
    printSpread("panel_write", writeMs);
    std::printf("restart_window_s %.2f to %.2f (edits committed then are left out of 'outside')\n", sOf(windowFrom - startNs),
                sOf(windowTo - startNs));
    printSpread("edit_to_visible_all", all);
    printSpread("edit_to_visible_outside_restart", outside);
    // The slowest edits outside the restart, with when they were committed:
    // an edit late in the run has no later one whose notification would
    // wake a panel that missed its own.
    std::map<int, std::pair<int, double>> slow; // edit → other panels over 1 s, slowest
    for (int i = 0; i < made; ++i) {
      const qint64 committed = stamps.committedNs[static_cast<size_t>(i)];
      if (committed < 0 || (committed >= windowFrom && committed <= windowTo))
        continue;
      for (int b = 0; b < o.agents; ++b) {
        const qint64 seen = seenNs[static_cast<size_t>(i) * static_cast<size_t>(o.agents) + static_cast<size_t>(b)];
        if (seen >= 0 && seen - committed > 1000000000LL) {
          auto &entry = slow[i];
          ++entry.first;
          entry.second = std::max(entry.second, msOf(seen - committed));
        }
      }
    }
    long long slowPairs = 0;
    for (const auto &[edit, entry] : slow)
      slowPairs += entry.first;
    std::printf("pairs_over_1s_outside_restart %lld in %zu edits\n", slowPairs, slow.size());
    int listed = 0;
    for (const auto &[edit, entry] : slow)
      if (listed++ < 6)
        std::printf("#   %s committed at %.2f s: %d other panels over 1 s, the slowest %.0f ms\n",
                    qPrintable(edits[static_cast<size_t>(edit)].value), sOf(stamps.committedNs[static_cast<size_t>(edit)] - startNs),
                    entry.first, entry.second);
    std::printf("visible_before_commit_callback %lld (the other panel read it before the writer's callback ran)\n", negative);
    std::printf("pairs_overwritten_before_shown %lld never_shown %lld (held but never announced %lld, holding an older value %lld)\n",
                superseded, missing, heldUnannounced, otherValue);
    // From the edit in one panel to the others showing it: the journal, the
    // send and the writer's own bookkeeping included.
    printSpread("made_to_visible_all", madeAll);
    printSpread("made_to_visible_outside_restart", madeOutside);
    printSpread("edit_to_commit_all", commitAll);
    printSpread("edit_to_commit_outside_restart", commitOutside);

    // Edits lost: each value made on the server exactly once, by its writer.
    auto check2 = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    const PgResult held = check2->exec("SELECT c.chat_name, v.position, v.value, v.writer, 'cell' FROM velinde.cell v "
                                       "JOIN velinde.customer c ON c.id = v.customer_id WHERE v.team_id = $1 "
                                       "UNION ALL SELECT c.chat_name, h.position, h.value, h.writer, 'history' FROM velinde.history h "
                                       "JOIN velinde.customer c ON c.id = h.customer_id WHERE h.team_id = $1 AND h.position >= 2",
                                       {QString::number(teamId)});
    QHash<QString, QVector<int>> rowsOfValue;
    std::map<std::pair<QString, int>, QString> current;
    for (int r = 0; r < held.rows(); ++r) {
      rowsOfValue[held.text(r, 2)].append(r);
      if (held.text(r, 4) == QLatin1String("cell"))
        current[{held.text(r, 0), static_cast<int>(held.number(r, 1))}] = held.text(r, 2);
    }
    int lost = 0, twice = 0, misplaced = 0;
    for (int i = 0; i < made; ++i) {
      const Edit &e = edits[static_cast<size_t>(i)];
      if (e.refused)
        continue;
      const QVector<int> found = rowsOfValue.value(e.value);
      if (found.isEmpty())
        ++lost;
      else if (found.size() > 1)
        ++twice;
      for (const int r : found)
        if (held.text(r, 0) != e.name || held.number(r, 1) != e.position || held.text(r, 3) != agents[static_cast<size_t>(e.agent)]->login)
          ++misplaced;
    }
    std::printf("edits_lost %d of the %d kept (on the server more than once %d, in the wrong place or by the wrong writer %d)\n", lost,
                made - writeFailures, twice, misplaced);
    // A value an agent's login wrote that this agent never made there: a
    // value of the row it had read, written back over a newer one.
    QHash<QString, int> madeAt;
    for (int i = 0; i < made; ++i)
      madeAt.insert(edits[static_cast<size_t>(i)].value, i);
    int writtenBack = 0;
    for (int r = 0; r < held.rows(); ++r) {
      if (!held.text(r, 3).startsWith(QLatin1String("agent")))
        continue;
      const auto it = madeAt.find(held.text(r, 2));
      const bool own = it != madeAt.end() && edits[static_cast<size_t>(*it)].name == held.text(r, 0) &&
                       edits[static_cast<size_t>(*it)].position == held.number(r, 1) &&
                       agents[static_cast<size_t>(edits[static_cast<size_t>(*it)].agent)]->login == held.text(r, 3);
      if (own)
        continue; // twice, if at all, is counted above
      if (writtenBack++ < 5)
        std::printf("#   written back: %s column %lld \"%s\" by %s (%s)\n", qPrintable(held.text(r, 0)), held.number(r, 1),
                    qPrintable(held.text(r, 2)), qPrintable(held.text(r, 3)), qPrintable(held.text(r, 4)));
    }
    std::printf("values_written_back_by_agents_that_did_not_make_them %d\n", writtenBack);
    // Every panel's cache against the server's final values.
    int stale = 0, staleAgents = 0;
    for (auto &a : agents) {
      int here = 0;
      for (const QString &name : names) {
        const QStringList values = a->rows->values(a->keys.value(name));
        for (int p = 2; p <= kLabels; ++p) {
          const auto it = current.find({name, p});
          if ((it == current.end() ? QString() : it->second) != values.value(p - 1))
            ++here;
        }
      }
      stale += here;
      staleAgents += here > 0;
    }
    std::printf("cells_differing_from_server %d in %d agents\n", stale, staleAgents);
    check2.reset();

    std::printf("cpu_s over %d s of editing: server %.2f%s agents %.2f intruder %.2f\n", o.seconds, serverRun,
                exact ? "" : " (lower bound: the old server's last moments not counted)", agentsRun, intruderRun);
    std::printf("cpu_s of the rest of the machine meanwhile %.2f\n", machineRun - serverRun - agentsRun - intruderRun);
    std::printf("cpu_ms_per_edit server %.2f agents %.2f (idle share taken off: server %.2f agents %.2f)\n", serverRun * 1000 / made,
                agentsRun * 1000 / made, (serverRun - serverIdle / o.idle * o.seconds) * 1000 / made,
                (agentsRun - agentsIdle / o.idle * o.seconds) * 1000 / made);
    std::printf("server_cpu_per_edit_ms %.1f (the server's %.1f CPU s while editing / %d edits, %d agents)\n", serverRun * 1000 / made,
                serverRun, made, o.agents);
    const double editingSeconds = sOf(endNs - startNs);
    if (counts0.reads >= 0 && counts1.reads >= 0)
      std::printf("agent_reads_per_s %.1f rows_read_per_s %.0f statements_per_s %.0f (the %d agents, pg_stat_statements)\n",
                  (counts1.reads - counts0.reads) / editingSeconds, (counts1.rows - counts0.rows) / editingSeconds,
                  (counts1.statements - counts0.statements) / editingSeconds, o.agents);
    std::printf("database_commits_per_s %.0f (pg_stat_database, everyone's)\n", (counts1.commits - counts0.commits) / editingSeconds);
    std::printf("notify_queue_usage_highest %.6f (pg_notification_queue_usage(), of at most 8 GB)\n", queueHighest);
    if (intruder)
      std::printf("intruder holds %lld notifications %lld (%.0f a second) paused_s %.1f connection_failures %lld\n", intruded.holds,
                  intruded.notifications, static_cast<double>(intruded.notifications) / editingSeconds,
                  static_cast<double>(intruded.pausedMs) / 1000, intruded.connectionFailures);
    {
      std::lock_guard<std::mutex> lock(diagnostics.lock);
      std::printf("diagnostic_lines %d (edits the server refused: %d)\n", diagnostics.lines, diagnostics.refusedEdits);
      for (const auto &[line, times] : diagnostics.kinds)
        std::printf("#   %d x %s\n", times, qPrintable(line));
    }
    outcome.ran = true;
    outcome.faults = lost || twice || misplaced || missing || neverUp || stale || uncommitted || writtenBack || writeFailures;
    outcome.planned = total;
    outcome.made = made;
    outcome.refused = writeFailures;
    outcome.lost = lost;
    outcome.writeP99 = percentile(writeMs, 0.99);
    outcome.writeMax = writeMs.empty() ? 0 : *std::max_element(writeMs.begin(), writeMs.end());
    outcome.visibleP50 = percentile(outside, 0.5);
    outcome.visibleP99 = percentile(outside, 0.99);
    outcome.serverCpu = serverRun;
    if (counts0.reads >= 0 && counts1.reads >= 0) {
      outcome.readsPerSecond = (counts1.reads - counts0.reads) / editingSeconds;
      outcome.rowsPerSecond = (counts1.rows - counts0.rows) / editingSeconds;
    }
    outcome.commitsPerSecond = (counts1.commits - counts0.commits) / editingSeconds;
    outcome.queueHighest = queueHighest;
    if (variant == Variant::Flood)
      outcome.notificationsPerSecond = static_cast<double>(intruded.notifications) / editingSeconds;

    t = Clock::now();
    agents.clear();
    std::printf("agents_stopped_s %.2f\n", bench::msSince(t) / 1000);
    std::fflush(stdout);
  }
  return outcome;
}

// The variants side by side.
void printSideBySide(const std::vector<Outcome> &outcomes)
{
  std::printf("\n## the variants side by side (edit to visible outside the restart; CPU and counts while editing)\n");
  std::printf("%-34s", "variant");
  for (const Outcome &v : outcomes)
    std::printf(" %14s", nameOf(v.variant));
  std::printf("\n");
  const auto row = [&](const char *name, const std::function<QString(const Outcome &)> &cell) {
    std::printf("%-34s", name);
    for (const Outcome &v : outcomes)
      std::printf(" %14s", v.ran ? qPrintable(cell(v)) : "-");
    std::printf("\n");
  };
  const auto number = [](double value, int decimals) { return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals); };
  row("edit_to_visible_p50_ms", [&](const Outcome &v) { return number(v.visibleP50, 1); });
  row("edit_to_visible_p99_ms", [&](const Outcome &v) { return number(v.visibleP99, 1); });
  row("edits_made_of_planned", [](const Outcome &v) { return QStringLiteral("%1/%2").arg(v.made).arg(v.planned); });
  row("edits_refused_by_the_panel", [](const Outcome &v) { return QString::number(v.refused); });
  row("edits_lost_of_kept", [](const Outcome &v) { return QStringLiteral("%1/%2").arg(v.lost).arg(v.made - v.refused); });
  row("faults_found", [](const Outcome &v) { return v.faults ? QStringLiteral("yes") : QStringLiteral("no"); });
  row("panel_write_p99_ms", [&](const Outcome &v) { return number(v.writeP99, 1); });
  row("panel_write_max_ms", [&](const Outcome &v) { return number(v.writeMax, 1); });
  row("server_cpu_per_edit_ms", [&](const Outcome &v) { return number(v.serverCpu * 1000 / std::max(1, v.made), 1); });
  row("server_cpu_s", [&](const Outcome &v) { return number(v.serverCpu, 1); });
  row("agent_reads_per_s", [&](const Outcome &v) { return number(v.readsPerSecond, 1); });
  row("agent_rows_read_per_s", [&](const Outcome &v) { return number(v.rowsPerSecond, 0); });
  row("database_commits_per_s", [&](const Outcome &v) { return number(v.commitsPerSecond, 0); });
  row("intruder_notifications_per_s", [&](const Outcome &v) { return number(v.notificationsPerSecond, 0); });
  row("notify_queue_usage_highest", [&](const Outcome &v) { return number(v.queueHighest, 6); });
  std::fflush(stdout);
}

// The measures that no intruder changes, on a cluster of their own: one
// panel's memory, lookups among many customers, a large import.
void otherMeasures(const Options &o, const QTemporaryDir &work)
{
  PostmasterReaper reaper;
  PgCluster cluster;
  reaper.pids.push_back(findPostmaster(cluster.port()));
  auto admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
  teamschema::initialize(*admin);
  const QString book = work.filePath(QStringLiteral("team.xlsx"));
  writeWorkbook(book, o.customers, kLabels, customerName);
  teamadmin::importWorkbook(*admin, book, QStringLiteral("bench"));
  teamadmin::addAgent(*admin, loginOf(0), QStringLiteral("pw-") + loginOf(0), QStringLiteral("bench"));
  admin.reset();
  auto t = Clock::now();

  // One panel's store, in a process of its own, showing one customer.
  {
    const Memory none = childMemory({QStringLiteral("none")});
    const Memory teamPanel = childMemory({QStringLiteral("team"), cluster.uri(loginOf(0)), QStringLiteral("pw-") + loginOf(0),
                                          work.filePath(QStringLiteral("one-panel.sqlite")), customerName(1)});
    const Memory workbookPanel = childMemory({QStringLiteral("workbook"), book, customerName(1)});
    std::printf("one_panel_rss_kb team %ld workbook %ld bare_process %ld\n", teamPanel.rss, workbookPanel.rss, none.rss);
    std::printf("one_panel_hwm_kb team %ld workbook %ld bare_process %ld\n", teamPanel.hwm, workbookPanel.hwm, none.hwm);
    std::fflush(stdout);
  }

  // A customer looked up among a million, as the panel's sync and the panel do.
  if (o.lookupCustomers > 0) {
    admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    const QString bigTeam = QStringLiteral("big");
    const auto bigName = [](int i) { return QStringLiteral("大客户%1").arg(i, 7, 10, QLatin1Char('0')); };
    const QString small = work.filePath(QStringLiteral("big.xlsx"));
    writeWorkbook(small, 1, 3, [&](int) { return bigName(0); });
    teamadmin::importWorkbook(*admin, small, bigTeam);
    const QString bigId = QString::number(teamadmin::teamId(*admin, bigTeam));
    t = Clock::now();
    for (int from = 1; from <= o.lookupCustomers; from += 100000) {
      QVector<QStringList> rows;
      for (int i = from; i < from + 100000 && i <= o.lookupCustomers; ++i)
        rows.append({bigId, bigName(i)});
      admin->copyIn("COPY velinde.customer (team_id, chat_name) FROM STDIN", rows);
    }
    const double copySeconds = bench::msSince(t) / 1000;
    t = Clock::now();
    admin->exec("INSERT INTO velinde.cell (customer_id, position, value) "
                "SELECT id, 2, '备注 ' || id FROM velinde.customer WHERE team_id = $1 ON CONFLICT DO NOTHING",
                {bigId});
    admin->exec("INSERT INTO velinde.cell (customer_id, position, value) "
                "SELECT id, 3, '138' || lpad(id::text, 8, '0') FROM velinde.customer WHERE team_id = $1 ON CONFLICT DO NOTHING",
                {bigId});
    admin->run(QStringLiteral("ANALYZE velinde.customer; ANALYZE velinde.cell"));
    std::printf("load_%d_customers_s copy %.1f two_cells_each %.1f\n", o.lookupCustomers, copySeconds, bench::msSince(t) / 1000);
    teamadmin::addAgent(*admin, QStringLiteral("bigagent"), QStringLiteral("pw-bigagent"), bigTeam);
    admin.reset();

    PgConnection agent(cluster.uri(QStringLiteral("bigagent")), QStringLiteral("pw-bigagent"));
    std::mt19937 pick(o.seed + 1);
    std::vector<int> chosen;
    for (int i = 0; i < o.lookups; ++i)
      chosen.push_back(1 + static_cast<int>(pick() % static_cast<unsigned>(o.lookupCustomers)));
    std::vector<double> byName, both;
    int found = 0;
    const double lookupMachine0 = machineBusySeconds(), lookupOurs0 = agentsCpuSeconds();
    const int lookupServer = findPostmaster(cluster.port());
    const double lookupServer0 = serverCpuSeconds(lookupServer);
    const auto lookupStart = Clock::now();
    for (int i = 0; i < 100; ++i) // the connection's first statements plan and read the catalogue
      agent.exec("SELECT id FROM velinde.customer WHERE team_id = $1 AND chat_name = $2", {bigId, bigName(i + 1)});
    for (const int i : chosen) {
      const auto t0 = Clock::now();
      const PgResult id = agent.exec("SELECT id FROM velinde.customer WHERE team_id = $1 AND chat_name = $2", {bigId, bigName(i)});
      byName.push_back(bench::msSince(t0));
      if (id.rows()) {
        const PgResult cells = agent.exec("SELECT position, value, version FROM velinde.cell WHERE customer_id = $1", {id.text(0, 0)});
        found += cells.rows() == 2;
      }
      both.push_back(bench::msSince(t0));
    }
    std::printf("# %d lookups among %d customers as an agent (row-level security on), found with both cells: %d\n", o.lookups,
                o.lookupCustomers, found);
    const double lookupSeconds = bench::msSince(lookupStart) / 1000;
    std::printf("# over %.1f s: the server %.2f CPU s, this process %.2f, the rest of the machine %.2f\n", lookupSeconds,
                serverCpuSeconds(lookupServer) - lookupServer0, agentsCpuSeconds() - lookupOurs0,
                machineBusySeconds() - lookupMachine0 - (serverCpuSeconds(lookupServer) - lookupServer0) -
                    (agentsCpuSeconds() - lookupOurs0));
    printFast("server_lookup_by_name", byName);
    printFast("server_lookup_name_and_cells", both);

    // The panel's own cache of the same team, filled by its first sync, and
    // the same lookups there as the panel makes them.
    TeamSync::Options options;
    options.uri = cluster.uri(QStringLiteral("bigagent"));
    options.password = QStringLiteral("pw-bigagent");
    options.cachePath = work.filePath(QStringLiteral("big.sqlite"));
    t = Clock::now();
    TeamRows rows(options);
    QStringList sample{bigName(o.lookupCustomers)};
    for (int i = 0; i < 100 && i < o.lookups; ++i)
      sample << bigName(chosen[static_cast<size_t>(i)]);
    const bool synced = waitFor([&] { return hasRead(rows, sample, 3); }, std::chrono::minutes(30));
    std::printf("first_sync_%d_customers_s %.1f%s\n", o.lookupCustomers, bench::msSince(t) / 1000,
                synced ? "" : " (not done after 30 minutes)");
    std::vector<double> local;
    int localFound = 0;
    for (const int i : chosen) {
      const auto t0 = Clock::now();
      const Key key = rows.find(bigName(i));
      const QStringList values = key ? rows.values(key) : QStringList();
      local.push_back(bench::msSince(t0));
      localFound += values.size() == 3 && !values.at(1).isEmpty();
    }
    std::printf("# the same lookups in the panel's cache on this machine (TeamRows::find and values), found: %d\n", localFound);
    printFast("cache_lookup_name_and_values", local);
    std::fflush(stdout);
  }

  // A large workbook brought into a team, beside the workbook's own save.
  if (o.importRows > 0) {
    const QString big = work.filePath(QStringLiteral("import.xlsx"));
    writeWorkbook(big, o.importRows, 10, [](int r) { return QStringLiteral("导入客户%1").arg(r, 6, 10, QLatin1Char('0')); });
    PgConnection db(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    const int importServer = findPostmaster(cluster.port());
    const double importMachine0 = machineBusySeconds(), importOurs0 = agentsCpuSeconds();
    const double importServer0 = serverCpuSeconds(importServer);
    t = Clock::now();
    const teamadmin::ImportResult imported = teamadmin::importWorkbook(db, big, QStringLiteral("import"));
    const double importSeconds = bench::msSince(t) / 1000;
    const double importServerCpu = serverCpuSeconds(importServer) - importServer0, importOurs = agentsCpuSeconds() - importOurs0;
    std::printf("import_%d_rows_10_labels_s %.1f (customers %lld, values %lld; CPU s: server %.1f, this process %.1f, "
                "the rest of the machine %.1f)\n",
                o.importRows, importSeconds, imported.added, imported.changed, importServerCpu, importOurs,
                machineBusySeconds() - importMachine0 - importServerCpu - importOurs);
    t = Clock::now();
    KeHuGuanLi book2(big);
    const double openMs = bench::msSince(t);
    book2.ws->assign(o.importRows / 2, 2, QStringLiteral("改一下"));
    t = Clock::now();
    book2.save();
    const double firstSave = bench::msSince(t);
    book2.ws->assign(o.importRows / 3, 3, QStringLiteral("再改一下"));
    t = Clock::now();
    book2.save();
    std::printf("workbook_%d_rows_ms open %.0f first_save %.0f later_save %.0f (%lld bytes)\n", o.importRows, openMs, firstSave,
                bench::msSince(t), static_cast<long long>(QFile(big).size()));
  }
}

int run(const Options &o)
{
  // Each cluster's postmaster is left to this process when pg_ctl exits: its
  // CPU time, and that of every server process it waited for, comes back
  // here when it ends at the restart.
  const bool adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

  QTemporaryDir work;
  const QString cacheRoot = o.cacheDir.isEmpty() ? work.path() : o.cacheDir;
  QDir().mkpath(cacheRoot);
  Diagnostics diagnostics;
  setDiagnosticSink([&](const QString &line) {
    std::lock_guard<std::mutex> lock(diagnostics.lock);
    ++diagnostics.lines;
    if (line.contains(QLatin1String("refused an edit")))
      ++diagnostics.refusedEdits;
    ++diagnostics.kinds[line.section(QLatin1Char('\n'), 0, 0).left(200)];
  });

  int exitCode = 0;
  std::vector<Outcome> outcomes;
  for (const Variant variant : o.variants) {
    std::printf("\n## variant %s\n", nameOf(variant));
    std::fflush(stdout);
    const auto t = Clock::now();
    outcomes.push_back(editingRun(o, variant, work, cacheRoot, adopting, diagnostics));
    if (outcomes.back().faults)
      exitCode = 1;
    std::printf("variant_s %.1f\n", bench::msSince(t) / 1000);
  }
  printSideBySide(outcomes);
  setDiagnosticSink({});

  std::printf("\n## one panel, lookups, import\n");
  otherMeasures(o, work);
  return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
  // A panel is a process of its own; here hundreds share one, and SQLite's
  // count of the memory it holds, kept under one lock for the whole process,
  // would make every agent's cache wait for every other's. Before any
  // connection is opened.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == QLatin1String("--one-panel"))
    return onePanel(args.mid(1));
  if (args.value(0) == QLatin1String("--intruder"))
    return intruder(args.mid(1));
  Options o;
  for (int i = 0; i < args.size(); ++i) {
    const QString flag = args.at(i);
    const QString value = args.value(i + 1);
    bool ok = i + 1 < args.size();
    if (flag == QLatin1String("--agents"))
      o.agents = value.toInt(&ok);
    else if (flag == QLatin1String("--seconds"))
      o.seconds = value.toInt(&ok);
    else if (flag == QLatin1String("--rate"))
      o.rate = value.toDouble(&ok);
    else if (flag == QLatin1String("--customers"))
      o.customers = value.toInt(&ok);
    else if (flag == QLatin1String("--idle"))
      o.idle = value.toInt(&ok);
    else if (flag == QLatin1String("--lookup-customers"))
      o.lookupCustomers = value.toInt(&ok);
    else if (flag == QLatin1String("--lookups"))
      o.lookups = value.toInt(&ok);
    else if (flag == QLatin1String("--import-rows"))
      o.importRows = value.toInt(&ok);
    else if (flag == QLatin1String("--cache-dir"))
      o.cacheDir = value;
    else if (flag == QLatin1String("--seed"))
      o.seed = value.toUInt(&ok);
    else if (flag == QLatin1String("--flood-connections"))
      o.floodConnections = value.toInt(&ok);
    else if (flag == QLatin1String("--variants")) {
      o.variants.clear();
      for (const QString &name : value.split(QLatin1Char(','))) {
        const auto known = std::find_if(kVariants.begin(), kVariants.end(), [&](Variant v) { return name == QLatin1String(nameOf(v)); });
        ok = ok && known != kVariants.end();
        if (known != kVariants.end())
          o.variants.push_back(*known);
      }
    } else
      ok = false;
    if (!ok || o.agents < 2 || o.seconds < 2 || o.rate <= 0 || o.customers < 1 || o.idle < 1 || o.lookups < 1 || o.floodConnections < 1) {
      std::fprintf(stderr, "usage: bench_team [--agents N] [--seconds S] [--rate R] [--customers N] [--idle S] "
                           "[--variants quiet,flood,held] [--flood-connections N] "
                           "[--lookup-customers N] [--lookups N] [--import-rows N] [--cache-dir DIR] [--seed N]\n");
      return 2;
    }
    ++i;
  }
  try {
    return run(o);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_team: %s\n", e.what());
    return 1;
  }
}
