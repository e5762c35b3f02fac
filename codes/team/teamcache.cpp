/*
 * Keeps a team's customers, their cell values and the edits still to be sent in a SQLite file,
 * through short prepared statements. The constructor readies the file (private mode, WAL,
 * integrity check, schema, migration) before any other method can run. Customers carry a local id
 * that cells and journal entries refer to; the server's id is only a nullable column beside it. An
 * edit enters through journal(), is read in seq order by pendingEntries(), and leaves through
 * drop() or refuse(). Methods that run several statements are atomic only inside transaction(),
 * which counts nesting in m_depth. SQLite errors surface as RowsError, or as its subclass
 * CacheDamaged when the file itself is unsound.
 */
#include "codes/team/teamcache.h"

#include "codes/rows/customerrows.h"
#include "codes/support/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace {

// Whether SQLite's code says the file is no sound database.
bool isDamage(int rc)
{
  // SQLite's extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779,
  // and 779 & 0xff is 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// A prepared statement with its values bound in order, finalized when it goes.
class Statement
{
public:
  Statement(sqlite3 *db, const char *sql)
      : m_db(db)
  {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    // The destructor does not run when a constructor throws, but nothing leaks: SQLite leaves
    // m_statement null when preparing fails.
    if (rc != SQLITE_OK)
      failWith(rc);
  }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement &bind(qint64 value)
  {
    // SQLite numbers parameters from 1, so the counter goes up before it is used; result columns,
    // in contrast, count from 0.
    sqlite3_bind_int64(m_statement, ++m_bound, value);
    return *this;
  }
  Statement &bind(const QString &value)
  {
    const QByteArray bytes = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which it must because `bytes` is gone when this
    // returns. A null QString is bound as '' and not as NULL, since constData() gives a valid
    // pointer even then, so it satisfies the NOT NULL columns.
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
    // failWith never returns, so no value is needed after it.
    failWith(rc);
  }
  qint64 number(int column) const { return sqlite3_column_int64(m_statement, column); }
  bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
  QString text(int column) const
  {
    // The length comes from SQLite, so a value with a zero character inside is read whole; a NULL
    // column gives an empty string.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                             sqlite3_column_bytes(m_statement, column));
  }

private:
  [[noreturn]] void failWith(int rc) const
  {
    const std::string text = std::string("the cache on this machine failed: ") + sqlite3_errmsg(m_db);
    if (isDamage(rc))
      throw CacheDamaged(text);
    throw RowsError(text);
  }

  sqlite3 *m_db;
  sqlite3_stmt *m_statement = nullptr;
  int m_bound = 0;
};

// This is the layout before kFile1, and a new file goes through both in turn. A column that kFile1
// adds must not be added here as well, or its ALTER TABLE would fail on every new file. server_id
// is UNIQUE but may be NULL in many rows, for customers the server does not know yet.
// AUTOINCREMENT keeps a dropped seq from being used again, so seq order stays the order of entry.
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

// Version 1 of the file: edit ids and times in the journal, the refused
// edits, and the change number in place of the transaction id as the mark
// of what was read (the first read after it is a whole one).
const char *const kFile1 = R"sql(
ALTER TABLE journal ADD COLUMN edit_id TEXT NOT NULL DEFAULT '';
ALTER TABLE journal ADD COLUMN made_at INTEGER NOT NULL DEFAULT 0;
UPDATE journal SET edit_id = lower(hex(randomblob(16))), made_at = CAST(strftime('%s', 'now') AS INTEGER) * 1000;
CREATE TABLE refused (id INTEGER PRIMARY KEY AUTOINCREMENT, chat_name TEXT NOT NULL, server_id INTEGER,
  position INTEGER NOT NULL, label TEXT NOT NULL, value TEXT NOT NULL, reason TEXT NOT NULL, at INTEGER NOT NULL,
  edit_id TEXT NOT NULL);
DELETE FROM meta WHERE key = 'watermark';
PRAGMA user_version = 1;
)sql";

QString newEditId()
{
  // Id128 is 32 hex digits without braces or dashes, the same shape that kFile1 gives to the
  // entries it finds.
  return QUuid::createUuid().toString(QUuid::Id128);
}

// entryOf reads these by index, so the order here, in entryOf and at the front of both queries in
// salvageJournal has to change together.
const char *const kJournalColumns = "seq, customer, position, value, base, edit_id, made_at";

TeamCache::JournalEntry entryOf(const Statement &s)
{
  return {s.number(0), s.number(1), static_cast<int>(s.number(2)), s.text(3), s.number(4), s.text(5), s.number(6)};
}

qint64 nowMs()
{
  return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TeamCache::TeamCache(const QString &path, Sync sync)
    : m_path(path)
{
  QDir().mkpath(QFileInfo(path).path());
  // The rows are the user's alone: the file is made private before SQLite
  // opens it, and SQLite gives its -wal and -shm files the database's mode.
  try {
    // Failures here are turned into RowsError, so a caller has one type to catch for a cache that
    // cannot be opened.
    privatefiles::createFile(path);
    for (const char *side : {"-wal", "-shm"})
      privatefiles::restrict(path + QLatin1String(side));
  } catch (const std::exception &e) {
    throw RowsError("the cache " + path.toStdString() + " cannot be opened: " + e.what());
  }
  if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails; it holds the message and
    // must still be closed. The text is copied first because it belongs to the connection.
    const std::string text = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw RowsError("the cache " + path.toStdString() + " cannot be opened: " + text);
  }
  // The other connection may hold the write lock for a moment.
  sqlite3_busy_timeout(m_db, 10000);
  try {
    // Opening does not yet read the file, so a file that is no database shows at this first
    // statement, where exec throws CacheDamaged.
    exec("PRAGMA journal_mode=WAL");
    exec(sync == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // Every page is read once here: a file cut short or overwritten shows
    // now, not in the middle of an edit.
    Statement check(m_db, "PRAGMA quick_check");
    // A sound file gives the single row "ok"; any other first row describes a problem, and no row
    // at all counts as damage too.
    const QString verdict = check.step() ? check.text(0) : QString();
    if (verdict != QLatin1String("ok"))
      throw CacheDamaged("the cache " + path.toStdString() + " is damaged: " + verdict.toStdString());
    exec(kSchema);
    migrate();
  } catch (const RowsError &e) {
    // The code is read before the connection closes, and the closing is done here because the
    // destructor does not run for a constructor that throws. `check` has already been finalized by
    // then; SQLite refuses to close a connection with a live statement.
    const int rc = sqlite3_extended_errcode(m_db);
    sqlite3_close(m_db);
    m_db = nullptr;
    if (dynamic_cast<const CacheDamaged *>(&e) || isDamage(rc))
      throw CacheDamaged(e.what());
    throw;
  }
}

void TeamCache::migrate()
{
  const auto version = [&] {
    Statement s(m_db, "PRAGMA user_version");
    return s.step() ? s.number(0) : 0;
  };
  if (version() >= 1)
    return;
  // The panel and the sync thread open the file at once: one of them does it.
  transaction([&] {
    // Asked again under the write lock: if both connections read 0 above, the second waits for the
    // first to commit, then reads 1 and skips. Running kFile1 twice would fail on the columns that
    // exist already. user_version is part of the transaction, so a failed migration leaves it at 0
    // to be tried again.
    if (version() < 1)
      exec(kFile1);
  });
}

TeamCache::~TeamCache()
{
  sqlite3_close(m_db);
}

void TeamCache::exec(const char *sql) const
{
  char *error = nullptr;
  // Runs all statements in `sql` and stops at the first that fails; those before it stay in effect
  // unless a transaction is rolled back around them.
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string text = error ? error : sqlite3_errmsg(m_db);
    sqlite3_free(error);
    if (isDamage(rc))
      throw CacheDamaged("the cache " + m_path.toStdString() + " is damaged: " + text);
    throw RowsError("the cache " + m_path.toStdString() + " failed: " + text);
  }
}

void TeamCache::fail(const char *what) const
{
  throw RowsError(std::string(what) + ": " + sqlite3_errmsg(m_db));
}

void TeamCache::begin()
{
  // IMMEDIATE takes the write lock at the start, so work that reads first and writes later cannot
  // lose the lock in between. Savepoints share one name at every depth, as SQLite resolves it to
  // the innermost. The depth goes up only after success, since transaction() does not roll back a
  // begin that failed.
  exec(m_depth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT part");
  ++m_depth;
}

void TeamCache::commit()
{
  --m_depth;
  try {
    exec(m_depth == 0 ? "COMMIT" : "RELEASE part");
  } catch (...) {
    // transaction() calls rollback() next, which lowers the depth itself. For a failed outer
    // commit the depth goes 1, 0, back to 1, and rollback then sees 0 and ends the whole
    // transaction.
    ++m_depth;
    throw;
  }
}

void TeamCache::rollback()
{
  // Errors are ignored because this runs while another exception is being handled, and SQLite may
  // have rolled back by itself already. ROLLBACK TO undoes the work but leaves the savepoint open,
  // hence the RELEASE after it.
  --m_depth;
  if (m_depth == 0)
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  else
    sqlite3_exec(m_db, "ROLLBACK TO part; RELEASE part", nullptr, nullptr, nullptr);
}

QString TeamCache::meta(const QString &key) const
{
  Statement s(m_db, "SELECT value FROM meta WHERE key = ?");
  s.bind(key);
  // A missing key and a stored empty value both read as empty.
  return s.step() ? s.text(0) : QString();
}

void TeamCache::setMeta(const QString &key, const QString &value)
{
  Statement s(m_db, "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  s.bind(key).bind(value).step();
}

void TeamCache::clearRows()
{
  // Customer rows stay, with their names and local ids, so that journal entries keep their
  // customer and find() can match the names again. Cells go only for customers without pending
  // edits. Server ids and the change mark are dropped because they refer to the rows being
  // forgotten.
  exec("DELETE FROM label; DELETE FROM cell WHERE customer NOT IN (SELECT customer FROM journal);"
       "UPDATE customer SET server_id = NULL; DELETE FROM meta WHERE key = 'change_mark'");
}

QStringList TeamCache::labels() const
{
  QStringList labels;
  Statement s(m_db, "SELECT position, text FROM label ORDER BY position");
  while (s.step()) {
    // Fills gaps so that index is position minus 1: with positions 1 and 3 stored, one empty label
    // is added before the third, giving a list of three.
    while (labels.size() < s.number(0) - 1)
      labels << QString();
    labels << s.text(1);
  }
  return labels;
}

void TeamCache::setLabels(const QStringList &labels)
{
  // The old list goes first, so a shorter new one leaves no labels behind; run it inside
  // transaction() if readers must not see the list half written.
  exec("DELETE FROM label");
  for (int i = 0; i < labels.size(); ++i) {
    Statement s(m_db, "INSERT INTO label (position, text) VALUES (?, ?)");
    s.bind(i + 1).bind(labels.at(i)).step();
  }
}

qint64 TeamCache::find(const QString &chatName) const
{
  // chat_name is not unique; the lowest id wins, so repeated lookups agree. 0 means none.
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
  // 0 stands both for a customer without a server id and for an unknown customer.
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

QVector<QPair<qint64, qint64>> TeamCache::serverIds() const
{
  QVector<QPair<qint64, qint64>> ids;
  Statement s(m_db, "SELECT id, server_id FROM customer WHERE server_id IS NOT NULL");
  while (s.step())
    ids.append({s.number(0), s.number(1)});
  return ids;
}

std::optional<QString> TeamCache::chatName(qint64 customer) const
{
  Statement s(m_db, "SELECT chat_name FROM customer WHERE id = ?");
  s.bind(customer);
  // Distinguishes a customer that does not exist from one whose name is empty.
  if (!s.step())
    return std::nullopt;
  return s.text(0);
}

QStringList TeamCache::values(qint64 customer, int columns, QVector<qint64> *versions) const
{
  QStringList values;
  // Position 1 is the chat name, kept in the customer table, so index is position minus 2. With
  // `columns` 4 the list has three entries for positions 2, 3 and 4, and a cell at 3 lands at
  // index 1. The query leaves out cells beyond `columns`, which would not fit.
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
  // The last rowid is kept per connection, so an insert by the other connection cannot be returned
  // here.
  return sqlite3_last_insert_rowid(m_db);
}

void TeamCache::setServerId(qint64 customer, qint64 serverId)
{
  // server_id is UNIQUE: this throws RowsError when another customer holds the id, so a duplicate
  // has to be merged away first.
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
  // Overwrites value, version and `mine` together; a caller that wants to keep the old `mine` must
  // pass it in again.
  Statement s(m_db, "INSERT INTO cell (customer, position, value, version, mine) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT (customer, position) DO UPDATE SET value = excluded.value, version = excluded.version, "
                    "mine = excluded.mine");
  s.bind(customer).bind(position).bind(value).bind(version).bind(mine).step();
}

void TeamCache::setMine(qint64 customer, int position, qint64 version)
{
  // Records one version as both the cell's current one and this panel's own, and leaves the value
  // alone. Without such a cell nothing changes.
  Statement s(m_db, "UPDATE cell SET version = ?, mine = ? WHERE customer = ? AND position = ?");
  s.bind(version).bind(version).bind(customer).bind(position).step();
}

void TeamCache::merge(qint64 from, qint64 into)
{
  {
    // Where both customers have a cell at a position, the one of `into` stays and the other is
    // deleted below. The name and server id of `from` are not carried over; they go with its row.
    Statement s(m_db, "INSERT OR IGNORE INTO cell (customer, position, value, version, mine) "
                      "SELECT ?, position, value, version, mine FROM cell WHERE customer = ?");
    s.bind(into).bind(from).step();
  }
  for (const char *sql : {"DELETE FROM cell WHERE customer = ?2", "UPDATE journal SET customer = ?1 WHERE customer = ?2",
                          "DELETE FROM customer WHERE id = ?2"}) {
    // With ?1 and ?2 numbered, every statement in the list takes the same two bindings, even those
    // that use only ?2.
    Statement s(m_db, sql);
    s.bind(into).bind(from).step();
  }
}

void TeamCache::journal(qint64 customer, int position, const QString &value, qint64 base)
{
  journal(JournalEntry{0, customer, position, value, base, newEditId(), nowMs()});
}

void TeamCache::journal(const JournalEntry &entry)
{
  // entry.seq is not used: the entry goes to the end of this journal under a new seq. A missing
  // edit id or time is filled in, while an existing id is kept so the edit is still recognised as
  // the same one.
  Statement s(m_db, "INSERT INTO journal (customer, position, value, base, edit_id, made_at) VALUES (?, ?, ?, ?, ?, ?)");
  s.bind(entry.customer).bind(entry.position).bind(entry.value).bind(entry.base);
  s.bind(entry.editId.isEmpty() ? newEditId() : entry.editId).bind(entry.madeAt ? entry.madeAt : nowMs()).step();
}

void TeamCache::takeIn(JournalEntry entry, const QString &chatName, qint64 serverId)
{
  // The server id is tried before the name because it still matches after a rename.
  qint64 local = serverId ? findByServerId(serverId) : 0;
  if (!local)
    local = find(chatName);
  if (!local)
    local = addCustomer(chatName, serverId ? std::optional<qint64>(serverId) : std::nullopt);
  entry.customer = local;
  // Position 0 needs no step of its own here, since the customer exists by now. For a value,
  // `base` becomes the cell's version, as that is what the edit was built on, and `mine` is 0.
  if (entry.position == 1)
    rename(local, entry.value);
  else if (entry.position >= 2)
    setCell(local, entry.position, entry.value, entry.base, 0);
  journal(entry);
}

// The overloads differ only in the argument's type: an int is a limit, a qint64 a customer id. A
// customer id held in an int would silently be taken as a limit.
QVector<TeamCache::JournalEntry> TeamCache::pendingEntries(int limit) const
{
  QVector<JournalEntry> entries;
  Statement s(m_db, (QByteArray("SELECT ") + kJournalColumns + " FROM journal ORDER BY seq LIMIT ?").constData());
  s.bind(limit);
  while (s.step())
    entries.append(entryOf(s));
  return entries;
}

QVector<TeamCache::JournalEntry> TeamCache::pendingEntries(qint64 customer) const
{
  QVector<JournalEntry> entries;
  Statement s(m_db, (QByteArray("SELECT ") + kJournalColumns + " FROM journal WHERE customer = ? ORDER BY seq").constData());
  s.bind(customer);
  while (s.step())
    entries.append(entryOf(s));
  return entries;
}

qint64 TeamCache::oldestPending() const
{
  // Takes the first entry by seq, the order in which pendingEntries returns them, and not the
  // smallest time; an entry from another cache has a new seq but keeps its old time.
  Statement s(m_db, "SELECT made_at FROM journal ORDER BY seq LIMIT 1");
  return s.step() ? s.number(0) : 0;
}

void TeamCache::refuse(const JournalEntry &entry, const QString &chatName, const QString &label, const QString &reason)
{
  // Name, label and server id are copied into the record so that it stays readable after the
  // customer or column is gone. The id is looked up here, so this must run before the customer is
  // removed.
  const qint64 server = serverId(entry.customer);
  Statement s(m_db, "INSERT INTO refused (chat_name, server_id, position, label, value, reason, at, edit_id) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(chatName);
  if (server)
    s.bind(server);
  else
    s.bindNull();
  s.bind(entry.position).bind(label).bind(entry.value).bind(reason).bind(nowMs()).bind(entry.editId).step();
  drop(entry.seq);
}

QVector<RefusedEdit> TeamCache::refused() const
{
  QVector<RefusedEdit> edits;
  Statement s(m_db, "SELECT id, chat_name, position, label, value, reason, at FROM refused ORDER BY id");
  while (s.step())
    edits.append({s.number(0), s.text(1), static_cast<int>(s.number(2)), s.text(3), s.text(4), s.text(5),
                  QDateTime::fromMSecsSinceEpoch(s.number(6))});
  return edits;
}

qint64 TeamCache::refusedCount() const
{
  Statement s(m_db, "SELECT count(*) FROM refused");
  return s.step() ? s.number(0) : 0;
}

std::optional<QPair<QString, TeamCache::JournalEntry>> TeamCache::takeRefused(qint64 id)
{
  Statement s(m_db, "SELECT chat_name, position, value FROM refused WHERE id = ?");
  s.bind(id);
  if (!s.step())
    return std::nullopt;
  // Only position and value are filled in. The customer is 0 and must be set by the caller, and
  // the empty edit id and time make journal() treat it as a new edit.
  JournalEntry entry;
  entry.position = static_cast<int>(s.number(1));
  entry.value = s.text(2);
  const QString name = s.text(0);
  // Everything needed has been read by now; the row is deleted only after that.
  Statement gone(m_db, "DELETE FROM refused WHERE id = ?");
  gone.bind(id).step();
  return QPair<QString, JournalEntry>{name, entry};
}

QVector<TeamCache::Salvaged> TeamCache::salvageJournal(const QString &path, bool *complete)
{
  QVector<Salvaged> found;
  *complete = false;
  sqlite3 *db = nullptr;
  // Opened directly and read-only, since the constructor would throw on a damaged file and would
  // write to a sound one.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return found;
  }
  try {
    // The columns of a file from before edit ids had them are made up.
    bool withIds = false;
    {
      // Asks the file itself which layout it has, because a file that was never migrated lacks
      // edit_id and made_at; the empty id and 0 selected for it are replaced in journal().
      Statement columns(db, "SELECT count(*) FROM pragma_table_info('journal') WHERE name = 'edit_id'");
      withIds = columns.step() && columns.number(0) > 0;
    }
    Statement s(db, withIds ? "SELECT j.seq, j.customer, j.position, j.value, j.base, j.edit_id, j.made_at, c.chat_name, "
                              "coalesce(c.server_id, 0) FROM journal j JOIN customer c ON c.id = j.customer ORDER BY j.seq"
                            : "SELECT j.seq, j.customer, j.position, j.value, j.base, '', 0, c.chat_name, "
                              "coalesce(c.server_id, 0) FROM journal j JOIN customer c ON c.id = j.customer ORDER BY j.seq");
    while (s.step())
      found.append({entryOf(s), s.text(7), s.number(8)});
    *complete = true;
  } catch (const RowsError &) {
    // Damage met half-way: what was read before it is kept.
  }
  // The statements live inside the try block, so they are finalized before this on either path.
  sqlite3_close(db);
  return found;
}

void TeamCache::removeCustomer(qint64 customer)
{
  // The schema has no foreign keys, so cells and journal entries must be deleted explicitly.
  // Pending edits of the customer are lost with it; records in `refused` stay.
  for (const char *sql :
       {"DELETE FROM cell WHERE customer = ?", "DELETE FROM journal WHERE customer = ?", "DELETE FROM customer WHERE id = ?"}) {
    Statement s(m_db, sql);
    s.bind(customer).step();
  }
}

void TeamCache::removeCell(qint64 customer, int position)
{
  // Pending journal entries for this cell are not touched.
  Statement s(m_db, "DELETE FROM cell WHERE customer = ? AND position = ?");
  s.bind(customer).bind(position).step();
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
  // Example: entries 5 and 8 set the same cell, both with base 3. Once 5 is stored as version 7,
  // rebase(5, customer, position, 7) gives entry 8 base 7, so that it builds on this panel's own
  // write and not on the value before it. Entries up to `afterSeq` keep their base.
  Statement s(m_db, "UPDATE journal SET base = ? WHERE seq > ? AND customer = ? AND position = ?");
  s.bind(version).bind(afterSeq).bind(customer).bind(position).step();
}
