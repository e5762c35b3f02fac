/*
 * Serves the panel's table from a cache on this machine and feeds the user's edits to the thread
 * that talks to the team's server. A write changes the cache and appends to its journal in one
 * transaction, then wakes the sync; what the sync has to say comes back as queued calls that
 * refresh the report, drop the cached labels and emit signals. Reading a customer also records
 * what was shown and at which versions, and a later write compares against that record to tell
 * edits from untouched cells. Notices are worked out on demand from this state.
 */
#include "codes/team/teamrows.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/privatefiles.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamcache.h"
#include "codes/team/teamworkbook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>

TeamRows::TeamRows(TeamSync::Options options, std::function<void(qint64, int, qint64)> committed)
{
  // The cache opens first: the counts below come from it, and options is moved away at the end of
  // this constructor, so its path and wait limit have to be read before that.
  openCache(options.cachePath);
  m_waitingTooLongMs = options.waitingTooLong.count();
  m_report.pending = m_cache->pendingCount();
  m_report.oldestPending = m_cache->oldestPending();
  m_report.refused = m_cache->refusedCount();
  QPointer<TeamRows> self(this);
  TeamSync::Callbacks callbacks;
  // From the sync thread to this one, through the event loop.
  callbacks.changed = [self](const QVector<qint64> &customers) {
    QMetaObject::invokeMethod(
        self,
        [self, customers] {
          if (self)
            self->onChanged(customers);
        },
        Qt::QueuedConnection);
  };
  callbacks.report = [self](const TeamSync::Report &report) {
    QMetaObject::invokeMethod(
        self,
        [self, report] {
          if (!self)
            return;
          // The whole report is replaced, so poll() has to run after it to judge the wait by the
          // new oldest edit.
          self->m_report = report;
          self->poll();
          emit self->noticesChanged();
        },
        Qt::QueuedConnection);
  };
  callbacks.replaced = [self](qint64 customer, int position, const QString &writer) {
    QMetaObject::invokeMethod(
        self,
        [self, customer, position, writer] {
          if (self)
            self->onReplaced(customer, position, writer);
        },
        Qt::QueuedConnection);
  };
  callbacks.committed = std::move(committed);
  m_sync = std::make_unique<TeamSync>(std::move(options), std::move(callbacks));
}

void TeamRows::openCache(const QString &path)
{
  try {
    m_cache = std::make_unique<TeamCache>(path);
    return;
  } catch (const CacheDamaged &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
  // The copy is rebuilt from the server; the damaged file stays beside it
  // for whoever wants to look, with SQLite's files that go with it.
  const QString kept = path + QStringLiteral(".damaged-%1").arg(QDateTime::currentSecsSinceEpoch());
  // SQLite finds a write-ahead log by the database's name, so all three files take the same new
  // stem: team.db-wal becomes team.db.damaged-N-wal. A log left behind would sit beside the new
  // database that takes over the old path.
  for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
    if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, kept + suffix))
      throw RowsError("the damaged cache " + path.toStdString() + " cannot be moved aside");
  bool complete = false;
  const QVector<TeamCache::Salvaged> found = TeamCache::salvageJournal(kept, &complete);
  m_cache = std::make_unique<TeamCache>(path);
  m_cache->transaction([&] {
    // By name: the new copy learns the server's ids at its first read.
    for (const TeamCache::Salvaged &edit : found)
      m_cache->takeIn(edit.entry, edit.chatName, 0);
  });
  // One line each for the path and the number of edits, with a third line only when the journal
  // could not be read to its end.
  m_damaged = QDir::toNativeSeparators(kept) + QLatin1Char('\n') + QString::number(found.size()) +
              (complete ? QString() : QStringLiteral("\nincomplete"));
  diagnostic(QStringLiteral("the damaged cache was set aside as %1; %2 waiting edits were read from it%3")
                 .arg(kept)
                 .arg(found.size())
                 .arg(complete ? QString() : QStringLiteral(", and the rest could not be read")));
}

TeamRows::~TeamRows()
{
  m_sync.reset(); // the thread ends before the cache goes
}

QStringList TeamRows::labels() const
{
  if (!m_labels)
    m_labels = m_cache->labels();
  return *m_labels;
}

int TeamRows::columnCount() const
{
  // Column 1 is the chat name, so a team without labels still has one column.
  return std::max(1, static_cast<int>(labels().size()));
}

CustomerRows::Key TeamRows::find(const QString &chatName) const
{
  return m_cache->find(chatName);
}

QVector<QPair<CustomerRows::Key, QString>> TeamRows::chatNames() const
{
  return m_cache->chatNames();
}

QStringList TeamRows::values(Key key) const
{
  const std::optional<QString> name = m_cache->chatName(key);
  if (!name)
    throw RowsError("the customer is not among the team's rows");
  Seen seen;
  // Notes start at position 2. Putting the name and a version of 0 in front makes index i stand
  // for position i + 1 in both lists, which write() relies on.
  const QStringList notes = m_cache->values(key, columnCount(), &seen.versions);
  seen.values = QStringList{*name} + notes;
  seen.versions.prepend(0);
  m_seen.insert(key, seen);
  return seen.values;
}

CustomerRows::Key TeamRows::add(const QString &chatName)
{
  PgConnection::checkValue(chatName);
  Key key = 0;
  m_cache->transaction([&] {
    // Position 0 in the journal stands for the customer itself. Row and entry share the
    // transaction, so no customer is added without its entry for the sync.
    key = m_cache->addCustomer(chatName, std::nullopt);
    m_cache->journal(key, 0, chatName, 0);
  });
  m_sync->wake();
  return key;
}

void TeamRows::write(Key key, const QStringList &values)
{
  if (!m_cache->chatName(key))
    throw RowsError("the customer is not among the team's rows");
  bool wrote = false;
  QStringList refused;
  try {
    m_cache->transaction([&] {
      for (int i = 0; i < values.size(); ++i) {
        const QString &value = values.at(i);
        if (value.contains(QChar(0))) {
          // The server cannot store it: the cell keeps what it held, the
          // rest of the row is stored, and the failure says which.
          refused << labels().value(i, QString::number(i + 1));
          continue;
        }
        if (i == 0) {
          // An empty name is passed over rather than refused: the customer keeps the one it has.
          if (value.isEmpty() || m_cache->chatName(key) == value)
            continue;
          m_cache->rename(key, value);
          m_cache->journal(key, 1, value, 0);
          wrote = true;
          continue;
        }
        const int position = i + 1;
        const auto seen = m_seen.constFind(key);
        const bool known = seen != m_seen.constEnd() && i < seen->values.size();
        // The table may show a value a moment older than the cache, a
        // colleague's newer one still on its way to the table: a value as
        // it was shown is no edit, and must not be written back over that.
        if (known && seen->values.at(i) == value)
          continue;
        // A cell the cache lacks counts as empty, so clearing one that never existed journals
        // nothing.
        const std::optional<TeamCache::Cell> held = m_cache->cell(key, position);
        if ((held ? held->value : QString()) == value)
          continue; // one cell written, not the whole row
        // Its base is the version the user saw.
        const qint64 base = known ? seen->versions.at(i) : held ? held->version : 0;
        // Say the table showed version 7 and a colleague's version 9 has since reached the cache:
        // the base stays 7. The server's trigger compares the base with the version it replaces
        // and marks the history entry unseen when they differ.
        m_cache->setCell(key, position, value, base, held ? held->mine : 0);
        m_cache->journal(key, position, value, base);
        wrote = true;
      }
    });
  } catch (const std::exception &e) {
    throw RowsError(std::string("the edit could not be kept on this machine: ") + e.what());
  }
  // What the table shows now is what it was given: what the user typed, and
  // the rest as it was.
  auto seen = m_seen.find(key);
  // Reached only after the transaction held. The versions stay as values() read them, so a second
  // edit of the same cell keeps the same base until the customer is read again.
  if (seen != m_seen.end())
    for (int i = 0; i < values.size() && i < seen->values.size(); ++i)
      if (!values.at(i).contains(QChar(0)))
        seen->values[i] = values.at(i);
  // The sync is woken after the transaction, when the journal entries are there to be found; the
  // throw for refused values comes last so that the stored ones are sent all the same.
  if (wrote) {
    m_replaced.clear();
    m_report.pending = m_cache->pendingCount();
    m_report.oldestPending = m_cache->oldestPending();
    m_sync->wake();
    emit noticesChanged();
  }
  if (!refused.isEmpty())
    throw RowsError(QStringLiteral("a value holds a NUL character, which the team's server cannot store; "
                                   "not stored: %1")
                        .arg(refused.join(QStringLiteral(", ")))
                        .toStdString());
}

CustomerRows::Key TeamRows::keyAfterChange(Key key, const QString &chatName) const
{
  // A rename keeps the key, so the name matters only when the key's customer is gone.
  if (m_cache->chatName(key))
    return key;
  return m_cache->find(chatName);
}

QVector<RowsNotice> TeamRows::notices() const
{
  QVector<RowsNotice> notices;
  if (!m_damaged.isEmpty())
    notices.append({RowsNotice::Kind::CacheDamaged, m_damaged});
  if (m_report.refused > 0)
    notices.append({RowsNotice::Kind::EditsRefused, QString::number(m_report.refused)});
  if (m_report.state == TeamSync::State::Refused)
    notices.append({RowsNotice::Kind::ServerRefused, m_report.detail});
  // These two exclude each other, but a Refused state with edits waiting yields both ServerRefused
  // and KeptOnThisMachine.
  if (m_report.pending > 0 && m_report.state == TeamSync::State::Held)
    notices.append({RowsNotice::Kind::ServerNotTaking, m_report.detail});
  else if (m_report.pending > 0 && m_report.state != TeamSync::State::Online)
    notices.append({RowsNotice::Kind::KeptOnThisMachine, QString()});
  // The flag is as old as the last poll(), hence the second test of pending. Minutes round down
  // with a floor of 1: 150000 ms gives 2, 45000 ms gives 1.
  if (m_waitingLong && m_report.pending > 0)
    notices.append({RowsNotice::Kind::EditsWaitingLong,
                    QString::number(std::max<qint64>(1, (QDateTime::currentMSecsSinceEpoch() - m_report.oldestPending) / 60000))});
  if (m_report.elsewhere > 0)
    notices.append({RowsNotice::Kind::EditsElsewhere, QString::number(m_report.elsewhere)});
  if (!m_replaced.isEmpty())
    notices.append({RowsNotice::Kind::EditReplaced, m_replaced});
  return notices;
}

void TeamRows::poll()
{
  // The status line says so once an edit has waited too long, even while
  // nothing else changes.
  const bool waitingLong = m_report.pending > 0 && m_report.oldestPending > 0 &&
                           QDateTime::currentMSecsSinceEpoch() - m_report.oldestPending > m_waitingTooLongMs;
  if (waitingLong != m_waitingLong) {
    m_waitingLong = waitingLong;
    emit noticesChanged();
  }
}

QVector<RefusedEdit> TeamRows::refusedEdits() const
{
  return m_cache->refused();
}

void TeamRows::retryRefused(qint64 id)
{
  Key key = 0;
  try {
    m_cache->transaction([&] {
      // Taking the edit off the refused list belongs to the same transaction as journalling it
      // anew, so a failure cannot lose it.
      const auto taken = m_cache->takeRefused(id);
      if (!taken)
        return;
      const auto &[name, edit] = *taken;
      // As a new edit: the customer found by name, or added again.
      key = m_cache->find(name);
      if (!key) {
        key = m_cache->addCustomer(name, std::nullopt);
        m_cache->journal(key, 0, name, 0);
      }
      if (edit.position == 1) {
        m_cache->rename(key, edit.value);
        m_cache->journal(key, 1, edit.value, 0);
      } else if (edit.position >= 2) {
        // The base is the version held now, not the one the edit was first made against: if that
        // was 4 and the cache now holds 9, the retry is journalled with 9.
        const std::optional<TeamCache::Cell> held = m_cache->cell(key, edit.position);
        const qint64 base = held ? held->version : 0;
        m_cache->setCell(key, edit.position, edit.value, base, held ? held->mine : 0);
        m_cache->journal(key, edit.position, edit.value, base);
      }
    });
  } catch (const std::exception &e) {
    throw RowsError(std::string("the edit could not be kept on this machine: ") + e.what());
  }
  m_report.refused = m_cache->refusedCount();
  m_report.pending = m_cache->pendingCount();
  m_sync->wake();
  emit noticesChanged();
  if (key)
    emit changed(key);
}

void TeamRows::forgetRefused(qint64 id)
{
  m_cache->transaction([&] { m_cache->takeRefused(id); });
  m_report.refused = m_cache->refusedCount();
  emit noticesChanged();
}

bool TeamRows::hasPending() const
{
  return m_cache->pendingCount() > 0;
}

QString TeamRows::backUp(const QString &folder)
{
  const QString path = folder + QStringLiteral("/%1.team.xlsx").arg(QDateTime::currentSecsSinceEpoch());
  try {
    QVector<teamworkbook::Customer> customers;
    for (const auto &[key, name] : chatNames()) {
      const QStringList row = values(key);
      teamworkbook::Customer customer{row.value(0, name), {}};
      for (int i = 1; i < row.size(); ++i)
        customer.values[i + 1] = row.at(i);
      customers.append(customer);
    }
    // The workbook is complete in memory before the folder or file is touched, so a failure up to
    // here leaves nothing on disk.
    const teamworkbook::Written written = teamworkbook::write(labels(), customers);
    privatefiles::createFolder(folder);
    replaceFileAtomically(path, written.bytes, FileReaders::Owner);
    if (written.tooLong > 0)
      diagnostic(QStringLiteral("%1 values of the team's rows are too long for a cell; the copy %2 holds them whole on its "
                                "second sheet")
                     .arg(written.tooLong)
                     .arg(path));
  } catch (const std::exception &e) {
    throw RowsError(std::string("the copy of the team's rows could not be written: ") + e.what());
  }
  return path;
}

void TeamRows::onChanged(const QVector<qint64> &customers)
{
  // Labels and generation move on before the signals, so that a slot reading them gets the new
  // state.
  m_labels.reset();
  m_report.pending = m_cache->pendingCount();
  ++m_generation;
  for (const qint64 customer : customers)
    emit changed(customer);
  emit noticesChanged();
}

void TeamRows::onReplaced(qint64 customer, int position, const QString &writer)
{
  const QString label = labels().value(position - 1);
  const QString name = m_cache->chatName(customer).value_or(QString());
  // The three-argument arg() fills all places in one pass, so a name that itself contains %2 is
  // left as it is.
  m_replaced = QStringLiteral("%1的“%2”(%3)").arg(name, label.isEmpty() ? QString::number(position) : label, writer);
  diagnostic(QStringLiteral("%1 replaced this panel's edit of %2, column %3, without having seen it").arg(writer, name).arg(position));
  emit noticesChanged();
}
