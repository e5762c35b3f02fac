#include "codes/app/teamcli.h"

#if VELINDE_TEAM
#include "codes/rows/customerrows.h"
#include "codes/support/terminaltext.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamsettings.h"
#include "codes/team/teamworkbook.h"
#endif

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#ifdef _WIN32
#include <conio.h>
#include <io.h> // _isatty, _fileno
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const char *const kModes[] = {"--team-init", "--team-import", "--team-export", "--team-add-agent", "--team-history"};

void writeError(const QString &line)
{
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

#if VELINDE_TEAM
int usage(const QString &problem)
{
  writeError(QStringLiteral("velinde: %1").arg(problem));
  writeError(QStringLiteral("usage: velinde --team-init URI\n"
                            "       velinde --team-import URI FILE.xlsx --team NAME\n"
                            "       velinde --team-export URI FILE.xlsx [--team NAME]\n"
                            "       velinde --team-add-agent URI LOGIN --team NAME [--connection-limit N]\n"
                            "                (the agent's password typed twice, or the first line of standard input)\n"
                            "       velinde --team-history URI CHATNAME [--team NAME]"));
  return 2;
}

bool stdinIsTerminal()
{
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

// A line read from the terminal without showing it; nothing without a terminal.
std::optional<QString> promptHidden(const QString &prompt)
{
  if (!stdinIsTerminal())
    return std::nullopt;
#ifdef _WIN32
  std::fputs(prompt.toLocal8Bit().constData(), stderr);
  QString line;
  for (wint_t c = _getwch(); c != L'\r' && c != L'\n' && c != WEOF; c = _getwch()) {
    if (c == L'\b')
      line.chop(1);
    else
      line += QChar(static_cast<char16_t>(c)); // a surrogate pair arrives as two
  }
  std::fputs("\n", stderr);
  return line;
#else
  // Echo goes off before the prompt shows: what is typed after it is never seen.
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::fputs(prompt.toLocal8Bit().constData(), stderr);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::fputs("\n", stderr);
  return QString::fromLocal8Bit(line.c_str());
#endif
}

// The new agent's password: typed twice on the terminal, unseen, or else the
// first line of standard input. Throws PgError (BadInput) when the two
// typed differ.
QString agentPassword(const QString &login)
{
  if (const std::optional<QString> typed = promptHidden(QStringLiteral("Password for the agent %1: ").arg(escapedForTerminal(login)))) {
    if (promptHidden(QStringLiteral("The same password again: ")).value_or(QString()) != *typed)
      throw PgError(PgFailure::BadInput, "the two passwords differ; nothing was changed");
    return *typed;
  }
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return QString::fromUtf8(line.c_str(), static_cast<int>(line.size()));
}

// The administrator's connection: libpq's own password first (PGPASSWORD,
// ~/.pgpass), then one asked for on the terminal when the server wants one.
std::unique_ptr<PgConnection> connectAdmin(const QString &uri, bool stdinTaken)
{
  try {
    return std::make_unique<PgConnection>(uri);
  } catch (const PgError &e) {
    if (e.failure() != PgFailure::WrongLogin || stdinTaken || std::getenv("PGPASSWORD"))
      throw;
    const std::optional<QString> password = promptHidden(QStringLiteral("Password for the administrator: "));
    if (!password)
      throw;
    return std::make_unique<PgConnection>(uri, *password);
  }
}

QString failureText(const PgError &e)
{
  switch (e.failure()) {
  case PgFailure::Unreachable:
    return QStringLiteral("the server was not reached: %1").arg(QString::fromUtf8(e.what()));
  case PgFailure::WrongLogin:
    return QStringLiteral("the login or password was refused: %1").arg(QString::fromUtf8(e.what()));
  case PgFailure::Untrusted:
    return QStringLiteral("the server's certificate is not trusted: %1").arg(QString::fromUtf8(e.what()));
  case PgFailure::NoSchema:
    return QString::fromUtf8(e.what());
  case PgFailure::NotAllowed:
    return QStringLiteral("not allowed: %1").arg(QString::fromUtf8(e.what()));
  case PgFailure::BadInput:
  case PgFailure::Other:
    break;
  }
  return QString::fromUtf8(e.what());
}

#endif

} // namespace

bool isTeamCommand(int argc, char *argv[])
{
  if (argc < 2)
    return false;
  for (const char *mode : kModes)
    if (std::strcmp(argv[1], mode) == 0)
      return true;
  return false;
}

#if !VELINDE_TEAM
int runTeamCommand(int, char *[])
{
  writeError(QStringLiteral("velinde: this build has no team mode (it was built with -DVELINDE_TEAM=OFF)"));
  return 2;
}
#else
int runTeamCommand(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const QString mode = args.takeFirst();
  QString team;
  std::optional<int> connectionLimit;
  QStringList positional;
  for (int i = 0; i < args.size(); ++i) {
    if (args.at(i) == QLatin1String("--team")) {
      if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
        return usage(QStringLiteral("--team needs a team name"));
      team = args.at(++i);
    } else if (args.at(i) == QLatin1String("--connection-limit")) {
      bool number = false;
      connectionLimit = i + 1 < args.size() ? args.at(i + 1).toInt(&number) : 0;
      if (!number || *connectionLimit < 1)
        return usage(QStringLiteral("--connection-limit needs a whole number from 1 up"));
      ++i;
    } else if (args.at(i).startsWith(QLatin1String("--"))) {
      return usage(QStringLiteral("unknown option %1").arg(args.at(i)));
    } else {
      positional << args.at(i);
    }
  }
  const int wanted = mode == QLatin1String("--team-init") ? 1 : 2;
  if (positional.size() != wanted)
    return usage(
        QStringLiteral("%1 takes %2")
            .arg(mode, wanted == 1 ? QStringLiteral("a connection URI") : QStringLiteral("a connection URI and one more argument")));
  if ((mode == QLatin1String("--team-import") || mode == QLatin1String("--team-add-agent")) && team.isEmpty())
    return usage(QStringLiteral("%1 needs --team NAME").arg(mode));
  const bool addingAgent = mode == QLatin1String("--team-add-agent");
  if (connectionLimit && !addingAgent)
    return usage(QStringLiteral("--connection-limit goes with --team-add-agent"));
  const QString uri = positional.at(0);
  const QString other = positional.value(1);
  // A password on the command line can be read by every user of the machine
  // (ps, /proc) and stays in the shell's history; the URI is not repeated.
  if (const QString problem = TeamSettings::problemWith(uri); !problem.isEmpty()) {
    if (TeamSettings::holdsPassword(uri)) {
      writeError(QStringLiteral("velinde: the connection URI holds a password, which other users of this machine can read "
                                "on the command line; leave it out, and give it in PGPASSWORD or ~/.pgpass, or type it "
                                "when asked"));
      return 2;
    }
    writeError(QStringLiteral("velinde: the connection URI cannot be used: %1").arg(problem));
    return 1;
  }
  QTextStream out(stdout);
  try {
    // Without a terminal, the agent's password is the first line of standard
    // input, read before anything else could read it.
    const bool stdinTaken = addingAgent && !stdinIsTerminal();
    QString password;
    if (stdinTaken)
      password = agentPassword(other);
    std::unique_ptr<PgConnection> db = connectAdmin(uri, stdinTaken);
    if (addingAgent && !stdinTaken)
      password = agentPassword(other);
    if (mode == QLatin1String("--team-init")) {
      const int before = teamschema::installedVersion(*db);
      teamschema::initialize(*db);
      out << (before == teamschema::kVersion ? QStringLiteral("the team schema is up to date (version %1)\n")
                                             : QStringLiteral("the team schema is at version %1\n"))
                 .arg(teamschema::kVersion);
    } else if (mode == QLatin1String("--team-import")) {
      const teamadmin::ImportResult result = teamadmin::importWorkbook(*db, other, team);
      out << QStringLiteral("%1 customers read, %2 new, %3 values new or changed\n")
                 .arg(result.customers)
                 .arg(result.added)
                 .arg(result.changed);
    } else if (mode == QLatin1String("--team-export")) {
      const teamadmin::ExportResult written = teamadmin::exportWorkbook(*db, other, team);
      out << QStringLiteral("%1 customers written to %2\n").arg(written.customers).arg(other);
      if (written.tooLong > 0)
        out << QStringLiteral("%1 values were longer than a cell holds (32,767 characters): their cells hold the start, "
                              "and the sheet “%2” holds them whole, which --team-import reads back\n")
                   .arg(written.tooLong)
                   .arg(teamworkbook::kLongValuesSheet);
    } else if (mode == QLatin1String("--team-add-agent")) {
      const int limit = connectionLimit.value_or(teamadmin::kAgentConnectionLimit);
      teamadmin::addAgent(*db, other, password, team, limit);
      out << QStringLiteral("%1 is an agent of team %2, with at most %3 connections at a time\n").arg(other, team).arg(limit);
    } else {
      if (teamadmin::printHistory(*db, other, team, out) == 0) {
        out.flush();
        writeError(QStringLiteral("velinde: no customer “%1” that this login can see").arg(escapedForTerminal(other)));
        return 1;
      }
    }
    out.flush();
    return 0;
  } catch (const PgError &e) {
    out.flush();
    writeError(QStringLiteral("velinde: %1").arg(failureText(e)));
    return e.failure() == PgFailure::BadInput ? 2 : 1;
  } catch (const std::exception &e) {
    out.flush();
    writeError(QStringLiteral("velinde: %1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
}
#endif
