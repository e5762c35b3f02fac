#pragma once
#include <QString>
#include <optional>

class SecretStore;

// Team mode's settings: section [team] of datas/settings.ini holds `server`,
// a libpq connection URI (for example
// postgresql://agent1@db.example.com:5432/velinde?sslmode=verify-full), and
// `team` when the login belongs to several teams (percent-encoded). The password is kept in
// the credential store under kPasswordKey, never in the file. With no
// `server` the panel works on the workbook.
struct TeamSettings
{
  QString server;
  QString team;

  static constexpr const char *kPasswordKey = "velinde/team-password";

  // What datas/settings.ini (or the file at `path`) says.
  static TeamSettings read(const QString &path);
  // How `team` is written in the file: percent-encoded as in a URI, since
  // the file's values are plain ASCII. read() decodes it.
  static QString fileValueOfTeam(const QString &team);
  bool isTeamMode() const { return !server.trimmed().isEmpty(); }
  // The file in datas/ that keeps this server's and team's rows on this machine.
  QString cachePath() const;
  // The login the URI names; empty when it names none.
  QString login() const;
  // The URI with its login replaced by `login` (the settings window's two fields).
  static QString withLogin(const QString &uri, const QString &login);
  // Why `uri` is no usable connection URI; empty when it is one. A URI that
  // holds a password is none: the password goes to the credential store, or
  // for the administrator's commands to PGPASSWORD, ~/.pgpass or the prompt.
  static QString problemWith(const QString &uri);
  // Whether `uri` holds a password (a URI that cannot be read holds none).
  static bool holdsPassword(const QString &uri);
};

// What a test of the connection found, in the order it is checked.
enum class TeamCheck {
  Connected,     // the login works and the schema is this program's
  WrongLogin,    // wrong login or password
  Unreachable,   // server not reached
  Untrusted,     // certificate not trusted
  SchemaMissing, // schema missing or older than this program
  NotMember,     // connected, but the login is in no team (or not that one)
  BadAddress,    // the address is no connection URI
};

struct TeamCheckResult
{
  TeamCheck check;
  QString detail; // what the server or libpq said
};

// Connects to `uri` with `password`, looks at the schema and the login's
// teams, and disconnects. Waits at most `timeoutSeconds` for the server.
TeamCheckResult checkTeamConnection(const QString &uri, const std::optional<QString> &password, const QString &team,
                                    int timeoutSeconds = 5);
// The sentence 测试连接 shows for a result.
QString textOf(const TeamCheckResult &result);
