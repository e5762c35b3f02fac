/*
 * Runs a private PostgreSQL server through its own command-line tools. The constructor finds them,
 * makes the folder, runs initdb, picks a port, starts the server and only then creates the role
 * and database, each step needing the earlier ones. The tools go through run(), which changes user
 * under root and turns a failure into an exception. Data, log and socket lie under m_root, so
 * removing that folder removes the cluster.
 */
#include "pgcluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace {

QString serverBin()
{
  // Debian's layout: /usr/lib/postgresql/<version>/bin; the newest wins.
  QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Compared as numbers, since as text "9" would come after "16". A name that is no number counts
  // as 0 and is tried last.
  std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
  for (auto v = versions.crbegin(); v != versions.crend(); ++v) {
    const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
    // A version's folder without initdb is passed over for the next older one.
    if (QFile::exists(bin + QStringLiteral("/initdb")))
      return bin;
  }
  throw std::runtime_error("no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb)");
}

// Binds to port 0, so the kernel picks an unused port, reads it back with getsockname() and closes
// the socket so that the server can bind it.
int freePort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
  if (fd >= 0)
    ::close(fd);
  if (!bound)
    throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

} // namespace

PgCluster::PgCluster()
    : m_bin(serverBin())
{
  // A folder of our own under /tmp that the postgres user can enter.
  char pattern[] = "/tmp/velinde-pg-XXXXXX";
  // mkdtemp() writes the final name into the array, which therefore can't be a const string.
  if (!mkdtemp(pattern))
    throw std::runtime_error("cannot make a folder for the cluster");
  m_root = QString::fromLocal8Bit(pattern);
  // The new folder is root's with mode 0700, so postgres could not enter it without this.
  if (geteuid() == 0)
    run(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_root});
  const QString password = m_root + QStringLiteral("/pw");
  // Trust on the socket lets superuserSql() connect without a password, while TCP clients must
  // give theirs.
  run(m_bin + QStringLiteral("/initdb"),
      {QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-U"), QStringLiteral("postgres"),
       QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
       QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")});
  m_port = freePort();
  start();
  // A test that crashes never runs the destructor: a watcher outside it
  // stops the server and removes the folder once this process is gone.
  const QString ctl = geteuid() == 0 ? QStringLiteral("runuser -u postgres -- %1/pg_ctl").arg(m_bin)
                                     : QStringLiteral("%1/pg_ctl").arg(m_bin);
  // kill -0 only tests whether the process exists. After a normal end the watcher finds nothing
  // left to stop, and its errors are discarded.
  QProcess::startDetached(QStringLiteral("setsid"), {QStringLiteral("bash"), QStringLiteral("-c"),
                                                     QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                                                    "%2 -D '%3/data' stop -m immediate >/dev/null 2>&1; rm -rf '%3'")
                                                         .arg(QCoreApplication::applicationPid())
                                                         .arg(ctl, m_root)});
  // Sent on psql's input, the two statements run separately; CREATE DATABASE is refused inside a
  // transaction.
  superuserSql(QStringLiteral("CREATE ROLE velinde_admin LOGIN CREATEROLE PASSWORD '%1';"
                              "CREATE DATABASE velinde OWNER velinde_admin;")
                   .arg(QString::fromLatin1(kAdminPassword)));
}

// Skips the stop when stop() has already run, and lets no exception out, which would end the test
// program.
PgCluster::~PgCluster()
{
  try {
    if (m_running)
      pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
  } catch (const std::exception &) {
    // Removing the folder below ends a server that would not stop.
  }
  QDir(m_root).removeRecursively();
}

QString PgCluster::uri(const QString &user) const
{
  // The password is left out, so the caller has to supply it.
  return QStringLiteral("postgresql://%1@127.0.0.1:%2/velinde?sslmode=disable").arg(user).arg(m_port);
}

QString PgCluster::run(const QString &program, const QStringList &arguments, const QByteArray &input) const
{
  QProcess process;
  QString exe = program;
  QStringList args = arguments;
  // Only the server's own tools change user; chown has to stay root.
  if (geteuid() == 0 && program.startsWith(m_bin)) {
    exe = QStringLiteral("runuser");
    args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments;
  }
  // The postgres user may be barred from the caller's current directory.
  process.setWorkingDirectory(m_root);
  process.start(exe, args);
  if (!input.isEmpty())
    process.write(input);
  // Ends the input, so that psql exits after the script instead of waiting for more.
  process.closeWriteChannel();
  // waitForFinished() is also false when the program could not start.
  if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()) +
                              QString::fromLocal8Bit(process.readAllStandardOutput()))
                                 .toStdString());
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString PgCluster::pgCtl(const QStringList &arguments) const
{
  // -w returns once the server has started or stopped, so SQL can follow at once. Its 120 seconds
  // end before run()'s 180, so pg_ctl reports its own time-out.
  return run(m_bin + QStringLiteral("/pg_ctl"),
             QStringList{QStringLiteral("-D"), m_root + QStringLiteral("/data"), QStringLiteral("-l"), m_root + QStringLiteral("/log"),
                         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120")} +
                 arguments);
}

void PgCluster::start()
{
  // -k puts the socket in m_root, where superuserSql() looks for it.
  pgCtl({QStringLiteral("-o"),
         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300").arg(m_port).arg(m_root),
         QStringLiteral("start")});
  // Reached only if pg_ctl succeeded, since run() throws otherwise.
  m_running = true;
}

void PgCluster::stop()
{
  // Fast disconnects clients and rolls back their open transactions instead of waiting for them to
  // leave.
  pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")});
  m_running = false;
}

void PgCluster::restart()
{
  // The port stays the same, so URIs given out earlier remain valid.
  pgCtl({QStringLiteral("-o"),
         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300").arg(m_port).arg(m_root),
         QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast")});
  m_running = true;
}

QString PgCluster::superuserSql(const QString &sql, const QString &database) const
{
  // A host that starts with a slash is a socket folder. Without ON_ERROR_STOP psql would carry on
  // after a failed statement and exit with 0, and run() would not throw.
  return run(m_bin + QStringLiteral("/psql"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_root, QStringLiteral("-p"), QString::number(m_port),
              QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), database},
             sql.toUtf8())
      .trimmed();
}
