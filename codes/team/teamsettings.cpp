/*
 * Reads the team settings, checks and rewrites the connection URI, and tests a connection.
 * Whatever must be known of a URI's options goes through optionOf, so libpq decides what is valid;
 * withLogin alone uses QUrl. checkTeamConnection runs problemWith first and connects only when
 * that finds nothing, then turns each PgError into a TeamCheck, which textOf puts into a sentence
 * for the user.
 */
#include "codes/team/teamsettings.h"

#include "codes/support/datafiles.h"
#include "codes/support/inisettings.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamschema.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QUrl>
#include <cstring>

namespace {

// The URI's options as libpq reads them; an error text instead when it cannot.
std::optional<QString> optionOf(const QString &uri, const char *keyword, QString *problem)
{
  // libpq allocates both the option array and the error text, so each path out of here frees what
  // it was given.
  char *error = nullptr;
  PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &error);
  if (!options) {
    if (problem)
      *problem = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("not a connection URI");
    if (error)
      PQfreemem(error);
    return std::nullopt;
  }
  std::optional<QString> value;
  // The array ends at an entry with a null keyword. An option the URI leaves out has a null `val`,
  // so the result stays empty.
  for (PQconninfoOption *o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, keyword) == 0 && o->val)
      value = QString::fromUtf8(o->val);
  PQconninfoFree(options);
  return value;
}

} // namespace

TeamSettings TeamSettings::read(const QString &path)
{
  IniSettings ini(path);
  TeamSettings settings;
  settings.server = ini.value(QStringLiteral("team/server")).toString().trimmed();
  settings.team = QUrl::fromPercentEncoding(ini.value(QStringLiteral("team/team")).toString().trimmed().toLatin1());
  return settings;
}

QString TeamSettings::problemWith(const QString &uri)
{
  // A blank address means team mode is off, which is no problem here; checkTeamConnection, which
  // needs an address, tests for blank itself.
  if (uri.trimmed().isEmpty())
    return QString();
  QString problem;
  // libpq takes a C string and would read only up to the NUL, so this comes before the parse.
  if (uri.contains(QChar(0)))
    return QStringLiteral("the address holds a NUL character");
  optionOf(uri, "password", &problem);
  if (!problem.isEmpty())
    return problem;
  // Must follow the parse check: holdsPassword also answers false for a URI that cannot be read.
  if (holdsPassword(uri))
    return QStringLiteral("the address holds a password; give it in the password field, which keeps it in the credential store");
  return QString();
}

bool TeamSettings::holdsPassword(const QString &uri)
{
  const std::optional<QString> password = optionOf(uri, "password", nullptr);
  return password && !password->isEmpty();
}

QString TeamSettings::fileValueOfTeam(const QString &team)
{
  return QString::fromLatin1(QUrl::toPercentEncoding(team.trimmed()));
}

QString TeamSettings::cachePath() const
{
  // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
  // share a file.
  const QByteArray source = (server.trimmed() + QLatin1Char('\n') + team.trimmed()).toUtf8();
  const QByteArray id = QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex().left(16);
  return datafiles::kTeamCachePrefix + QString::fromLatin1(id) + QStringLiteral(".sqlite");
}

QString TeamSettings::login() const
{
  return optionOf(server, "user", nullptr).value_or(QString());
}

QString TeamSettings::withLogin(const QString &uri, const QString &login)
{
  QUrl url(uri.trimmed(), QUrl::StrictMode);
  // A keyword string such as "host=db user=a" has no scheme and comes back unchanged, its login
  // not replaced.
  if (!url.isValid() || url.scheme().isEmpty())
    return uri;
  url.setUserName(login);
  // Encoding keeps a login's own signs from splitting the URI: "a@b" is written "a%40b".
  return url.toString(QUrl::FullyEncoded);
}

TeamCheckResult checkTeamConnection(const QString &uri, const std::optional<QString> &password, const QString &team, int timeoutSeconds)
{
  const QString problem = TeamSettings::problemWith(uri);
  if (uri.trimmed().isEmpty() || !problem.isEmpty())
    return {TeamCheck::BadAddress, problem.isEmpty() ? QStringLiteral("no address") : problem};
  try {
    PgConnection db(uri, password, timeoutSeconds);
    // The same failure means different things by stage: BadInput while connecting is a bad
    // address, but from the team lookup it means the login is not in that team.
    try {
      teamschema::requireCurrent(db);
      teamadmin::teamId(db, team);
    } catch (const PgError &e) {
      if (e.failure() == PgFailure::NoSchema)
        return {TeamCheck::SchemaMissing, QString::fromUtf8(e.what())};
      if (e.failure() == PgFailure::NotAllowed || e.failure() == PgFailure::BadInput)
        return {TeamCheck::NotMember, QString::fromUtf8(e.what())};
      // Goes on to the outer catch, which sorts the remaining failures as it does those of
      // connecting.
      throw;
    }
    // On success the detail is the login the connection has, not an error text.
    return {TeamCheck::Connected, db.user()};
  } catch (const PgError &e) {
    const QString detail = QString::fromUtf8(e.what());
    switch (e.failure()) {
    case PgFailure::WrongLogin:
      return {TeamCheck::WrongLogin, detail};
    case PgFailure::Untrusted:
      return {TeamCheck::Untrusted, detail};
    case PgFailure::NoSchema:
      return {TeamCheck::SchemaMissing, detail};
    case PgFailure::BadInput:
      return {TeamCheck::BadAddress, detail};
    case PgFailure::NotAllowed:
      return {TeamCheck::NotMember, detail};
    case PgFailure::Unreachable:
    case PgFailure::Other:
      break;
    }
    return {TeamCheck::Unreachable, detail};
  }
}

QString textOf(const TeamCheckResult &result)
{
  switch (result.check) {
  case TeamCheck::Connected:
    return QStringLiteral("已连接。");
  case TeamCheck::WrongLogin:
    return QStringLiteral("登录名或密码不对,请核对后再试。");
  case TeamCheck::Unreachable:
    return QStringLiteral("连不上服务器:请检查地址、端口和网络。");
  case TeamCheck::Untrusted:
    return QStringLiteral("服务器的证书不受信任,为安全起见没有连接。请向管理员要服务器的证书。");
  case TeamCheck::SchemaMissing:
    return QStringLiteral("服务器上没有团队数据,或版本比本软件旧:请管理员运行 velinde --team-init。");
  case TeamCheck::NotMember:
    return QStringLiteral("已连接,但这个登录名不在该团队里:请核对「团队」一栏,或请管理员把你加进团队。");
  case TeamCheck::BadAddress:
    return QStringLiteral("地址不是有效的连接地址,请对照例子改正。");
  }
  return QString();
}
