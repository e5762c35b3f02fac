#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

struct pg_conn;
struct pg_result;

// Why talking to the team's server failed, as far as the user can act on it.
enum class PgFailure {
  Unreachable, // no server answered at that address
  WrongLogin,  // the login or the password was refused
  Untrusted,   // the server's certificate is not trusted
  NoSchema,    // the database has no team schema, or an older one
  NotAllowed,  // the login may not do this (not a team member, no right)
  BadInput,    // a value the server cannot store (a NUL byte) or a bad address
  Other,       // anything else the server said
};

// A failure of the server or of the connection to it, with libpq's or the
// server's text and the SQLSTATE code where the server gave one.
class PgError : public std::runtime_error
{
public:
  PgError(PgFailure failure, const std::string &what, QString sqlState = QString())
      : std::runtime_error(what)
      , m_failure(failure)
      , m_sqlState(std::move(sqlState))
  {
  }
  PgFailure failure() const { return m_failure; }
  QString sqlState() const { return m_sqlState; }
  // Whether the connection itself went away (the server stopped, the network).
  bool connectionLost() const { return m_failure == PgFailure::Unreachable; }
  // Whether the server will never take this statement as it stands: the
  // data (class 22), a constraint (23), a right the login lacks, a check of
  // the schema's own. Everything else passes: a server read-only after a
  // fail-over, time-outs, deadlocks and serialization failures, a full disk,
  // memory or notification queue, a server starting or stopping.
  bool isFinal() const;
  // The server's one-line message, without the detail that may quote a
  // value: what the log may hold.
  std::string headline() const;

private:
  PgFailure m_failure;
  QString m_sqlState;
};

// The rows a statement returned, as text; a NULL reads as nothing.
class PgResult
{
public:
  explicit PgResult(pg_result *result);
  int rows() const;
  int columns() const;
  QString text(int row, int column) const;
  qint64 number(int row, int column) const;
  bool isNull(int row, int column) const;
  // The rows changed, for INSERT, UPDATE and the like.
  qint64 affected() const;

private:
  std::shared_ptr<pg_result> m_result;
};

// One connection to a PostgreSQL server through libpq. Every value goes to
// the server as a parameter of its statement, never inside the SQL text.
// Belongs to one thread at a time.
class PgConnection
{
public:
  // Connects to `uri` (a libpq connection URI or key=value string); a
  // `password` given is used beside it, else libpq's own (PGPASSWORD,
  // ~/.pgpass). `connectTimeoutSeconds` caps the wait for an answer. TCP
  // keep-alives find a network that went dead without a word. While `stop`
  // (when given) is set, no wait lasts longer than a tenth of a second:
  // connecting and every statement then give up with PgError(Unreachable),
  // and the connection is spent. Throws PgError.
  PgConnection(const QString &uri, const std::optional<QString> &password = std::nullopt, int connectTimeoutSeconds = 10,
               const std::atomic<bool> *stop = nullptr);
  ~PgConnection();
  PgConnection(const PgConnection &) = delete;
  PgConnection &operator=(const PgConnection &) = delete;

  // Runs one statement with `params` as $1, $2, …. Throws PgError; a value
  // holding a NUL byte is refused before anything is sent.
  PgResult exec(const char *sql, const QStringList &params = {});
  // Runs statements that take no values (schema, BEGIN, LISTEN of a fixed
  // name). Throws PgError.
  void run(const QString &sql);
  // Runs `work` between `begin` (BEGIN, or BEGIN with an isolation level)
  // and COMMIT; a failure rolls back and is thrown on.
  template <typename Work> void transaction(Work &&work, const char *begin = "BEGIN")
  {
    run(QString::fromLatin1(begin));
    try {
      work();
    } catch (...) {
      rollBack();
      throw;
    }
    run(QStringLiteral("COMMIT"));
  }
  // Sends `rows` into `COPY … FROM STDIN` (text format), quoting each value.
  void copyIn(const char *copySql, const QVector<QStringList> &rows);

  // The notifications that have arrived, by channel and payload; reads what
  // the socket holds without waiting. Throws PgError when the connection is gone.
  QVector<QPair<QString, QString>> notifications();
  // The socket to wait on for notifications; -1 when there is none.
  int socket() const;
  // Whether the connection still stands.
  bool isOpen() const;

  // How long a statement may wait for the server's answer before it is
  // given up as if the connection had gone (a server or a network that
  // stopped answering without closing): 0, the default, waits as long as the
  // server's own time-outs let it.
  void setAnswerLimit(std::chrono::milliseconds limit) { m_answerLimit = limit; }

  // A name quoted for the SQL text (a role name in CREATE ROLE, which takes
  // no parameters).
  QString quoteIdentifier(const QString &name) const;
  QString quoteLiteral(const QString &text) const;
  // The password as the server keeps it (SCRAM), computed here so that the
  // password itself never reaches the server's logs.
  QString encryptPassword(const QString &password, const QString &role) const;
  // The login the connection runs as.
  QString user() const;

  // Whether a value can be sent at all; the reason is thrown as PgError.
  static void checkValue(const QString &value);
  // How the failure of a connection attempt or a statement reads for the user.
  static PgFailure classify(const QString &message, const QString &sqlState);

private:
  [[noreturn]] void fail(pg_result *result);
  // Waits for the results of what was sent, giving up when `m_stop` is set;
  // returns the last result, or the first that failed.
  pg_result *results();
  // Waits up to `milliseconds` for the socket; true when it is ready.
  bool waitForSocket(bool forWriting, int milliseconds) const;
  [[noreturn]] void giveUp(const char *why);
  // ROLLBACK where the connection still stands; a connection gone took its
  // transaction with it.
  void rollBack();
  // `text` quoted by one of libpq's escape functions.
  QString quoted(const QString &text, char *(*escape)(pg_conn *, const char *, size_t)) const;
  pg_conn *m_conn = nullptr;
  const std::atomic<bool> *m_stop = nullptr;
  bool m_spent = false; // given up in the middle of a statement
  std::chrono::milliseconds m_answerLimit{0};
};
