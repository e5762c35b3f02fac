#include "codes/team/teamcache.h"

#include "codes/rows/customerrows.h"
#include "codes/support/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// A prepared statement with its values bound in order, finalized when it goes.
class Statement
{
public:
  Statement(sqlite3 *db, const char *sql)
      : m_db(db)
  {
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
      throw RowsError(std::string("the cache on this machine failed: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement &bind(qint64 value)
  {
    sqlite3_bind_int64(m_statement, ++m_bound, value);
    return *this;
  }
  Statement &bind(const QString &value)
  {
    const QByteArray bytes = value.toUtf8();
    sqlite3_bind_text(m_statement, ++m_bound, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
  }
  Statement &bindNull()
  {
    sqlite3_bind_null(m_statement, ++m_bound);
    return *this;
  }
  // The next row; false when there is none.
  bool step()
  {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw RowsError(std::string("the cache on this machine failed: ") + sqlite3_errmsg(m_db));
  }
  qint64 number(int column) const { return sqlite3_column_int64(m_statement, column); }
  bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
  QString text(int column) const
  {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                             sqlite3_column_bytes(m_statement, column));
  }

private:
  sqlite3 *m_db;
  sqlite3_stmt *m_statement = nullptr;
  int m_bound = 0;
};

const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS label (position INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS customer (id INTEGER PRIMARY KEY, server_id INTEGER UNIQUE, chat_name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS customer_name ON customer (chat_name);
CREATE TABLE IF NOT EXISTS cell (customer INTEGER NOT NULL, position INTEGER NOT NULL, value TEXT NOT NULL,
  version INTEGER NOT NULL, mine INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (customer, position));
CREATE TABLE IF NOT EXISTS journal (seq INTEGER PRIMARY KEY AUTOINCREMENT, customer INTEGER NOT NULL,
  position INTEGER NOT NULL, value TEXT NOT NULL, base INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS journal_cell ON journal (customer, position);
)sql";

} // namespace

TeamCache::TeamCache(const QString &path, Sync sync)
    : m_path(path)
{
  QDir().mkpath(QFileInfo(path).path());
  // The rows are the user's alone: the file is made private before SQLite
  // opens it, and SQLite gives its -wal and -shm files the database's mode.
  try {
    privatefiles::createFile(path);
    for (const char *side : {"-wal", "-shm"})
      privatefiles::restrict(path + QLatin1String(side));
  } catch (const std::exception &e) {
    throw RowsError("the cache " + path.toStdString() + " cannot be opened: " + e.what());
  }
  if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string text = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw RowsError("the cache " + path.toStdString() + " cannot be opened: " + text);
  }
  // The other connection may hold the write lock for a moment.
  sqlite3_busy_timeout(m_db, 10000);
  exec("PRAGMA journal_mode=WAL");
  exec(sync == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  exec(kSchema);
}

TeamCache::~TeamCache()
{
  sqlite3_close(m_db);
}

void TeamCache::exec(const char *sql) const
{
  char *error = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : sqlite3_errmsg(m_db);
    sqlite3_free(error);
    throw RowsError("the cache " + m_path.toStdString() + " failed: " + text);
  }
}

void TeamCache::fail(const char *what) const
{
  throw RowsError(std::string(what) + ": " + sqlite3_errmsg(m_db));
}

void TeamCache::begin()
{
  exec("BEGIN IMMEDIATE");
}

void TeamCache::commit()
{
  exec("COMMIT");
}

void TeamCache::rollback()
{
  sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

QString TeamCache::meta(const QString &key) const
{
  Statement s(m_db, "SELECT value FROM meta WHERE key = ?");
  s.bind(key);
  return s.step() ? s.text(0) : QString();
}

void TeamCache::setMeta(const QString &key, const QString &value)
{
  Statement s(m_db, "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  s.bind(key).bind(value).step();
}

void TeamCache::clearRows()
{
  exec("DELETE FROM label; DELETE FROM cell WHERE customer NOT IN (SELECT customer FROM journal);"
       "UPDATE customer SET server_id = NULL; DELETE FROM meta WHERE key = 'watermark'");
}

QStringList TeamCache::labels() const
{
  QStringList labels;
  Statement s(m_db, "SELECT position, text FROM label ORDER BY position");
  while (s.step()) {
    while (labels.size() < s.number(0) - 1)
      labels << QString();
    labels << s.text(1);
  }
  return labels;
}

void TeamCache::setLabels(const QStringList &labels)
{
  exec("DELETE FROM label");
  for (int i = 0; i < labels.size(); ++i) {
    Statement s(m_db, "INSERT INTO label (position, text) VALUES (?, ?)");
    s.bind(i + 1).bind(labels.at(i)).step();
  }
}

qint64 TeamCache::find(const QString &chatName) const
{
  Statement s(m_db, "SELECT id FROM customer WHERE chat_name = ? ORDER BY id LIMIT 1");
  s.bind(chatName);
  return s.step() ? s.number(0) : 0;
}

qint64 TeamCache::findByServerId(qint64 serverId) const
{
  Statement s(m_db, "SELECT id FROM customer WHERE server_id = ?");
  s.bind(serverId);
  return s.step() ? s.number(0) : 0;
}

qint64 TeamCache::serverId(qint64 customer) const
{
  Statement s(m_db, "SELECT server_id FROM customer WHERE id = ?");
  s.bind(customer);
  return s.step() && !s.isNull(0) ? s.number(0) : 0;
}

QVector<QPair<qint64, QString>> TeamCache::chatNames() const
{
  QVector<QPair<qint64, QString>> names;
  Statement s(m_db, "SELECT id, chat_name FROM customer ORDER BY id");
  while (s.step())
    names.append({s.number(0), s.text(1)});
  return names;
}

std::optional<QString> TeamCache::chatName(qint64 customer) const
{
  Statement s(m_db, "SELECT chat_name FROM customer WHERE id = ?");
  s.bind(customer);
  if (!s.step())
    return std::nullopt;
  return s.text(0);
}

QStringList TeamCache::values(qint64 customer, int columns, QVector<qint64> *versions) const
{
  QStringList values;
  for (int i = 2; i <= columns; ++i)
    values << QString();
  if (versions)
    versions->fill(0, values.size());
  Statement s(m_db, "SELECT position, value, version FROM cell WHERE customer = ? AND position <= ?");
  s.bind(customer).bind(columns);
  while (s.step()) {
    const int i = static_cast<int>(s.number(0)) - 2;
    values[i] = s.text(1);
    if (versions)
      (*versions)[i] = s.number(2);
  }
  return values;
}

std::optional<TeamCache::Cell> TeamCache::cell(qint64 customer, int position) const
{
  Statement s(m_db, "SELECT value, version, mine FROM cell WHERE customer = ? AND position = ?");
  s.bind(customer).bind(position);
  if (!s.step())
    return std::nullopt;
  return Cell{s.text(0), s.number(1), s.number(2)};
}

qint64 TeamCache::addCustomer(const QString &chatName, std::optional<qint64> serverId)
{
  Statement s(m_db, "INSERT INTO customer (server_id, chat_name) VALUES (?, ?)");
  if (serverId)
    s.bind(*serverId);
  else
    s.bindNull();
  s.bind(chatName).step();
  return sqlite3_last_insert_rowid(m_db);
}

void TeamCache::setServerId(qint64 customer, qint64 serverId)
{
  Statement s(m_db, "UPDATE customer SET server_id = ? WHERE id = ?");
  s.bind(serverId).bind(customer).step();
}

void TeamCache::rename(qint64 customer, const QString &chatName)
{
  Statement s(m_db, "UPDATE customer SET chat_name = ? WHERE id = ?");
  s.bind(chatName).bind(customer).step();
}

void TeamCache::setCell(qint64 customer, int position, const QString &value, qint64 version, qint64 mine)
{
  Statement s(m_db, "INSERT INTO cell (customer, position, value, version, mine) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT (customer, position) DO UPDATE SET value = excluded.value, version = excluded.version, "
                    "mine = excluded.mine");
  s.bind(customer).bind(position).bind(value).bind(version).bind(mine).step();
}

void TeamCache::setMine(qint64 customer, int position, qint64 version)
{
  Statement s(m_db, "UPDATE cell SET version = ?, mine = ? WHERE customer = ? AND position = ?");
  s.bind(version).bind(version).bind(customer).bind(position).step();
}

void TeamCache::merge(qint64 from, qint64 into)
{
  {
    Statement s(m_db, "INSERT OR IGNORE INTO cell (customer, position, value, version, mine) "
                      "SELECT ?, position, value, version, mine FROM cell WHERE customer = ?");
    s.bind(into).bind(from).step();
  }
  for (const char *sql : {"DELETE FROM cell WHERE customer = ?2", "UPDATE journal SET customer = ?1 WHERE customer = ?2",
                          "DELETE FROM customer WHERE id = ?2"}) {
    Statement s(m_db, sql);
    s.bind(into).bind(from).step();
  }
}

void TeamCache::journal(qint64 customer, int position, const QString &value, qint64 base)
{
  Statement s(m_db, "INSERT INTO journal (customer, position, value, base) VALUES (?, ?, ?, ?)");
  s.bind(customer).bind(position).bind(value).bind(base).step();
}

QVector<TeamCache::JournalEntry> TeamCache::pendingEntries(int limit) const
{
  QVector<JournalEntry> entries;
  Statement s(m_db, "SELECT seq, customer, position, value, base FROM journal ORDER BY seq LIMIT ?");
  s.bind(limit);
  while (s.step())
    entries.append({s.number(0), s.number(1), static_cast<int>(s.number(2)), s.text(3), s.number(4)});
  return entries;
}

bool TeamCache::hasPending(qint64 customer, int position) const
{
  Statement s(m_db, "SELECT 1 FROM journal WHERE customer = ? AND position = ? LIMIT 1");
  s.bind(customer).bind(position);
  return s.step();
}

qint64 TeamCache::pendingCount() const
{
  Statement s(m_db, "SELECT count(*) FROM journal");
  return s.step() ? s.number(0) : 0;
}

void TeamCache::drop(qint64 seq)
{
  Statement s(m_db, "DELETE FROM journal WHERE seq = ?");
  s.bind(seq).step();
}

void TeamCache::rebase(qint64 afterSeq, qint64 customer, int position, qint64 version)
{
  Statement s(m_db, "UPDATE journal SET base = ? WHERE seq > ? AND customer = ? AND position = ?");
  s.bind(version).bind(afterSeq).bind(customer).bind(position).step();
}
