/*
 * Wraps one libpq connection: it connects step by step, sends statements without blocking on their
 * answers, and turns failures into PgError with a category the caller can act on. Statements are
 * sent first and their answers then gathered by a shared loop that waits in short slices, so that
 * a stop flag or an answer limit can end the wait. A wait ended that way marks the connection as
 * spent, after which further statements are refused and no rollback is tried. Error paths free
 * their libpq result before they throw, as the results are raw pointers until a PgResult owns
 * them.
 */
#include "codes/team/pgconnection.h"

#include <libpq-fe.h>

#include <QElapsedTimer>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

std::string messageOf(pg_conn *conn)
{
  QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
  return text.isEmpty() ? std::string("the server did not answer") : text.toStdString();
}

// Whether `message` (in lower case) is a server starting, stopping or full,
// which turns everyone away for a while, or a login at its connection limit.
bool isPassing(const QString &message)
{
  // The server puts a severity such as "FATAL:" before these texts, so they are looked for
  // anywhere in the message.
  for (const char *passing :
       {"the database system is starting up", "the database system is shutting down", "the database system is in recovery mode",
        "too many clients already", "remaining connection slots are reserved", "terminating connection",
        // the login's CONNECTION LIMIT: free again once one of its sessions ends
        "too many connections for role"})
    if (message.contains(QLatin1String(passing)))
      return true;
  return false;
}

// How long one wait on the socket lasts before a stop is looked at.
constexpr int kSlice = 100;

} // namespace

bool PgError::isFinal() const
{
  if (m_failure == PgFailure::BadInput)
    return true;
  // Failures without a SQLSTATE, such as a lost connection or a timeout, are never final. With
  // one, 23505 (a duplicate key) is final and 40P01 (a deadlock) is not.
  if (m_sqlState.size() != 5)
    return false;
  // 42501: no right, or a row the team's policies refuse; P0001: the
  // schema's own checks.
  return m_sqlState.startsWith(QLatin1String("22")) || m_sqlState.startsWith(QLatin1String("23")) || m_sqlState == QLatin1String("42501") ||
         m_sqlState == QLatin1String("P0001");
}

std::string PgError::headline() const
{
  const std::string text = what();
  // Without a line break find() gives npos, and substr() then returns the whole text.
  return text.substr(0, text.find('\n'));
}

// Takes ownership of the result. Copies of a PgResult share it, and the last one to go clears it.
PgResult::PgResult(pg_result *result)
    : m_result(result, PQclear)
{
}

int PgResult::rows() const
{
  return PQntuples(m_result.get());
}

int PgResult::columns() const
{
  return PQnfields(m_result.get());
}

QString PgResult::text(int row, int column) const
{
  return QString::fromUtf8(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

// A NULL or a text that is not a whole number reads as 0; isNull() tells a NULL from a real zero.
qint64 PgResult::number(int row, int column) const
{
  return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong();
}

bool PgResult::isNull(int row, int column) const
{
  return PQgetisnull(m_result.get(), row, column) != 0;
}

qint64 PgResult::affected() const
{
  // libpq gives the count as text, empty for statements that count no rows, which reads as 0 here.
  return QByteArray(PQcmdTuples(m_result.get())).toLongLong();
}

// The SQLSTATE decides wherever there is one, and the message is then not looked at, so a
// translated text does no harm: 08006 gives Unreachable and 40001 gives Other. Only without a code
// is the English wording searched.
PgFailure PgConnection::classify(const QString &message, const QString &sqlState)
{
  if (sqlState == QLatin1String("28P01") || sqlState == QLatin1String("28000"))
    return PgFailure::WrongLogin;
  if (sqlState == QLatin1String("42501"))
    return PgFailure::NotAllowed;
  if (sqlState == QLatin1String("3F000") || sqlState == QLatin1String("42P01") || sqlState == QLatin1String("42883"))
    return PgFailure::NoSchema;
  if (sqlState == QLatin1String("22021") || sqlState == QLatin1String("22P05") || sqlState == QLatin1String("22001"))
    return PgFailure::BadInput;
  if (sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") || sqlState == QLatin1String("57P02") ||
      sqlState == QLatin1String("57P03"))
    return PgFailure::Unreachable;
  if (!sqlState.isEmpty())
    return PgFailure::Other;
  // A connection attempt carries no code: its text tells.
  const QString m = message.toLower();
  // Must come before the login test: 'too many connections for role "x"' also contains 'role "',
  // and would otherwise be reported as a wrong login.
  if (isPassing(m))
    return PgFailure::Unreachable;
  if (m.contains(QLatin1String("certificate")) || m.contains(QLatin1String("ssl error")) ||
      m.contains(QLatin1String("does not match host name")))
    return PgFailure::Untrusted;
  if (m.contains(QLatin1String("password authentication failed")) || m.contains(QLatin1String("no password supplied")) ||
      m.contains(QLatin1String("authentication failed")) || m.contains(QLatin1String("role \"")) ||
      m.contains(QLatin1String("no pg_hba.conf entry")))
    return PgFailure::WrongLogin;
  // Both parts are needed, as 'role "x" does not exist' shares the ending and a database name may
  // appear in other messages.
  if (m.contains(QLatin1String("database \"")) && m.contains(QLatin1String("does not exist")))
    return PgFailure::NoSchema;
  if (m.contains(QLatin1String("invalid connection option")) || m.contains(QLatin1String("invalid uri")) ||
      m.contains(QLatin1String("missing \"=\"")) || m.contains(QLatin1String("invalid integer value")) ||
      m.contains(QLatin1String("invalid sslmode")) || m.contains(QLatin1String("invalid percent-encoded")))
    return PgFailure::BadInput;
  // Text that matches nothing above, such as a refused connection, counts as no server reached.
  return PgFailure::Unreachable;
}

PgConnection::PgConnection(const QString &uri, const std::optional<QString> &password, int connectTimeoutSeconds,
                           const std::atomic<bool> *stop)
    : m_stop(stop)
{
  // The arrays below hold bare pointers, so these named buffers have to outlive the call that
  // starts the connection.
  const QByteArray dbname = uri.toUtf8();
  const QByteArray secret = password ? password->toUtf8() : QByteArray();
  const QByteArray timeout = QByteArray::number(connectTimeoutSeconds);
  // Keep-alives before the URI, so that its own settings count: a probe after
  // 10 s of silence, and the connection given up after 3 unanswered (25 s), or
  // when sent data stays unacknowledged for 30 s.
  std::vector<const char *> keys{"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                 "dbname",     "connect_timeout", "application_name",    "client_encoding"};
  std::vector<const char *> values{"1", "10", "5", "3", "30000", dbname.constData(), timeout.constData(), "velinde", "UTF8"};
  if (password) {
    keys.push_back("password");
    values.push_back(secret.constData());
  }
  // libpq finds the end of both arrays by the null keyword.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname: the URI's own parts count, and those given here beside it
  // only where the URI names none (a password kept elsewhere).
  m_conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (!m_conn)
    throw PgError(PgFailure::Other, "out of memory");
  // Connecting step by step, so that a stop or the time allowed ends it.
  QElapsedTimer waited;
  waited.start();
  // libpq asks that a fresh attempt be treated as if the last poll had wanted to write. An attempt
  // that is bad already skips the loop and is reported below.
  PostgresPollingStatusType step = PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
    // libpq applies connect_timeout only in its blocking calls; when polling, the caller has to
    // keep the time, as is done here.
    if ((m_stop && *m_stop) || waited.elapsed() > connectTimeoutSeconds * 1000LL) {
      const bool stopped = m_stop && *m_stop;
      // The destructor does not run for a constructor that throws, so the connection is released
      // by hand here and in the failure path below.
      PQfinish(m_conn);
      m_conn = nullptr;
      throw PgError(PgFailure::Unreachable, stopped ? "stopped" : "timeout expired while connecting");
    }
    if (waitForSocket(step == PGRES_POLLING_WRITING, kSlice))
      step = PQconnectPoll(m_conn);
  }
  if (PQstatus(m_conn) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the buffer the message lives in.
    const std::string text = messageOf(m_conn);
    PgFailure failure = classify(QString::fromStdString(text), QString());
    // A server whose messages are in another language: a refusal after the
    // password was sent is taken for the password's.
    if (failure == PgFailure::Unreachable && PQconnectionUsedPassword(m_conn) && !PQconnectionNeedsPassword(m_conn) &&
        QString::fromStdString(text).contains(QLatin1String("FATAL")) && !isPassing(QString::fromStdString(text).toLower()))
      failure = PgFailure::WrongLogin;
    PQfinish(m_conn);
    m_conn = nullptr;
    throw PgError(failure, text);
  }
  // The server's notices (a role that is a member already, a table that
  // exists) are no failures, and nothing the user acts on: not shown.
  PQsetNoticeProcessor(
      m_conn, [](void *, const char *) {}, nullptr);
}

bool PgConnection::waitForSocket(bool forWriting, int milliseconds) const
{
  // Asked anew for each wait, because libpq may move to another socket while connecting, for
  // instance when it tries the next address.
  const int fd = PQsocket(m_conn);
  if (fd < 0)
    return true; // libpq tells what became of it
#ifdef _WIN32
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(static_cast<SOCKET>(fd), &ready);
  // Split into seconds and microseconds: 100 ms gives {0, 100000}.
  timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, nullptr, &timeout) > 0;
#else
  pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  // An error or a hang-up on the socket also counts as ready, so the caller goes on to libpq,
  // which then reports it. A timeout gives false.
  return ::poll(&p, 1, milliseconds) > 0;
#endif
}

void PgConnection::giveUp(const char *why)
{
  // An answer may still be on its way, and the next statement would take it for its own. The flag
  // makes exec() and run() refuse and isOpen() return false.
  m_spent = true;
  throw PgError(PgFailure::Unreachable, why);
}

pg_result *PgConnection::results()
{
  pg_result *kept = nullptr;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    while (PQisBusy(m_conn)) {
      // A limit of 0 switches this off. The clock started before the loop, so the limit covers all
      // the results of one call together, not each of them.
      const bool late = m_answerLimit.count() > 0 && waited.elapsed() > m_answerLimit.count();
      if ((m_stop && *m_stop) || late) {
        if (kept)
          PQclear(kept);
        giveUp(late ? "the server did not answer in time" : "stopped");
      }
      // Input is read only once the socket is ready; after an idle slice the loop just looks at
      // the stop flag and the limit again.
      if (waitForSocket(false, kSlice) && !PQconsumeInput(m_conn)) {
        if (kept)
          PQclear(kept);
        fail(nullptr);
      }
    }
    // PQisBusy was false, so this does not block. A null result means that the statement is done
    // and the connection can take the next one.
    pg_result *result = PQgetResult(m_conn);
    if (!result)
      return kept;
    const ExecStatusType status = PQresultStatus(result);
    // While a COPY is open, PQgetResult would return this same status again and again, so the loop
    // has to leave here and let the caller move the data.
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
      if (kept)
        PQclear(kept);
      return result;
    }
    // As PQexec: the last result, unless one failed before it.
    if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
      PQclear(result);
      continue;
    }
    if (kept)
      PQclear(kept);
    kept = result;
  }
}

PgConnection::~PgConnection()
{
  if (m_conn)
    PQfinish(m_conn);
}

void PgConnection::checkValue(const QString &value)
{
  // Values are passed as zero-terminated strings, so one holding a NUL would be cut there without
  // notice: "ab", NUL, "cd" would arrive as "ab".
  if (value.contains(QChar(0)))
    throw PgError(PgFailure::BadInput, "a value holds a NUL character, which the server cannot store");
}

// Takes over `result`, which may be null when sending or reading failed; the connection's own
// message is used then. Code and text are copied before the result is cleared.
void PgConnection::fail(pg_result *result)
{
  const QString state = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
  std::string text = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed().toStdString() : std::string();
  if (text.empty())
    text = messageOf(m_conn);
  if (result)
    PQclear(result);
  // A lost connection outweighs whatever code the server gave, so that connectionLost() holds for
  // the caller.
  const bool lost = PQstatus(m_conn) != CONNECTION_OK;
  throw PgError(lost ? PgFailure::Unreachable : classify(QString::fromStdString(text), state), text, state);
}

PgResult PgConnection::exec(const char *sql, const QStringList &params)
{
  // Owns the encoded values while `values` points into them, so it has to live until the statement
  // is sent.
  std::vector<QByteArray> bytes;
  bytes.reserve(params.size());
  for (const QString &p : params) {
    checkValue(p);
    bytes.push_back(p.toUtf8());
  }
  std::vector<const char *> values;
  values.reserve(bytes.size());
  // constData() is not null even for an empty array, so an empty or null QString goes out as an
  // empty text, not as SQL NULL.
  for (const QByteArray &b : bytes)
    values.push_back(b.constData());
  if (m_spent)
    giveUp("the connection was given up");
  // The last argument asks for results as text, which PgResult's text() and number() rely on.
  if (!PQsendQueryParams(m_conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
    fail(nullptr);
  pg_result *result = results();
  // No result at all is handled as a failure, and fail() then takes its text from the connection.
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    fail(result);
  return PgResult(result);
}

// Uses the simple protocol, which accepts several statements separated by semicolons, where exec()
// takes a single one.
void PgConnection::run(const QString &sql)
{
  if (m_spent)
    giveUp("the connection was given up");
  if (!PQsendQuery(m_conn, sql.toUtf8().constData()))
    fail(nullptr);
  pg_result *result = results();
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    fail(result);
  PQclear(result);
}

// Goes through three stages: the statement puts the connection into COPY mode, the rows are sent
// in chunks, and the end of data brings the server's verdict. A NUL in a value ends the sending
// early and makes the server discard the whole COPY.
void PgConnection::copyIn(const char *copySql, const QVector<QStringList> &rows)
{
  if (!PQsendQuery(m_conn, copySql))
    fail(nullptr);
  pg_result *start = results();
  if (!start || PQresultStatus(start) != PGRES_COPY_IN)
    fail(start);
  PQclear(start);
  QByteArray chunk;
  const auto flush = [&] {
    if (PQputCopyData(m_conn, chunk.constData(), chunk.size()) != 1)
      fail(nullptr);
    chunk.clear();
  };
  QString problem;
  for (const QStringList &row : rows) {
    for (int i = 0; i < row.size(); ++i) {
      if (row.at(i).contains(QChar(0))) {
        problem = QStringLiteral("a value holds a NUL character, which the server cannot store");
        break;
      }
      if (i)
        chunk += '\t';
      // The text format's escapes: a backslash, a tab, a line break and a
      // carriage return would otherwise end or split the value.
      for (const char c : row.at(i).toUtf8()) {
        switch (c) {
        // Doubling the backslash also keeps a value of \N as those two characters; unescaped it
        // would be read as NULL.
        case '\\':
          chunk += "\\\\";
          break;
        case '\t':
          chunk += "\\t";
          break;
        case '\n':
          chunk += "\\n";
          break;
        case '\r':
          chunk += "\\r";
          break;
        default:
          chunk += c;
        }
      }
    }
    if (!problem.isEmpty())
      break;
    chunk += '\n';
    // Tested after each whole row, so a chunk may pass 1 MiB by up to one row, and memory stays
    // bounded for large imports.
    if (chunk.size() > (1 << 20))
      flush();
  }
  if (problem.isEmpty())
    flush();
  // Ending with an error message makes the server drop every row sent.
  if (PQputCopyEnd(m_conn, problem.isEmpty() ? nullptr : problem.toUtf8().constData()) != 1)
    fail(nullptr);
  pg_result *end = PQgetResult(m_conn);
  const bool ok = end && PQresultStatus(end) == PGRES_COMMAND_OK;
  // After a deliberate abort the server answers with an error as expected; it is passed over here,
  // and the real reason is thrown at the end.
  if (!ok && problem.isEmpty())
    fail(end);
  if (end)
    PQclear(end);
  // The results are read until null, as libpq refuses a new statement before that.
  while (pg_result *more = PQgetResult(m_conn))
    PQclear(more);
  if (!problem.isEmpty())
    throw PgError(PgFailure::BadInput, problem.toStdString());
}

// Also returns notifications that came in with a statement's answer. The socket does not become
// readable for those again, so a caller has to look here after its statements too.
QVector<QPair<QString, QString>> PgConnection::notifications()
{
  if (!PQconsumeInput(m_conn))
    fail(nullptr);
  QVector<QPair<QString, QString>> arrived;
  while (PGnotify *n = PQnotifies(m_conn)) {
    arrived.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra)});
    PQfreemem(n);
  }
  return arrived;
}

int PgConnection::socket() const
{
  return m_conn ? PQsocket(m_conn) : -1;
}

bool PgConnection::isOpen() const
{
  // Tells the state libpq last saw and sends no probe; a network that died in silence shows only
  // once a read or write fails.
  return m_conn && !m_spent && PQstatus(m_conn) == CONNECTION_OK;
}

QString PgConnection::quoted(const QString &text, char *(*escape)(pg_conn *, const char *, size_t)) const
{
  checkValue(text);
  const QByteArray bytes = text.toUtf8();
  // The escape function adds the surrounding quotes itself, so O'Neil as a literal becomes
  // 'O''Neil'. It needs the connection for its encoding and returns null for text that is invalid
  // in it.
  char *quoted = escape(m_conn, bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!quoted)
    throw PgError(PgFailure::BadInput, messageOf(m_conn));
  const QString result = QString::fromUtf8(quoted);
  PQfreemem(quoted);
  return result;
}

QString PgConnection::quoteIdentifier(const QString &name) const
{
  return quoted(name, PQescapeIdentifier);
}

QString PgConnection::quoteLiteral(const QString &text) const
{
  return quoted(text, PQescapeLiteral);
}

void PgConnection::rollBack()
{
  if (!isOpen())
    return;
  // transaction() calls this while handling another exception; an error let out here would replace
  // the one that caused the rollback.
  try {
    run(QStringLiteral("ROLLBACK"));
  } catch (const PgError &) {
    // The transaction is gone with the connection, or given up.
  }
}

QString PgConnection::encryptPassword(const QString &password, const QString &role) const
{
  checkValue(password);
  // With the algorithm named, libpq need not ask the server which one it uses, so no statement is
  // sent.
  char *encrypted = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
  if (!encrypted)
    throw PgError(PgFailure::Other, messageOf(m_conn));
  const QString result = QString::fromUtf8(encrypted);
  PQfreemem(encrypted);
  return result;
}

QString PgConnection::user() const
{
  return QString::fromUtf8(PQuser(m_conn));
}
