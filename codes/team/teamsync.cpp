#include "codes/team/teamsync.h"

#include "codes/rows/customerrows.h"
#include "codes/support/diagnostic.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamcache.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamstatements.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <unordered_set>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace {

// What a step waits for at most before it looks at the journal again.
constexpr std::chrono::milliseconds kStep{100};
// How long the connection may stay quiet before a read tests it.
constexpr std::chrono::seconds kHeartbeat{10};

// The edit that fails is the user's: why, in their words.
QString reasonOf(const PgError &e)
{
  const QString state = e.sqlState();
  if (state == QLatin1String("23503"))
    return QStringLiteral("这位客户已在服务器上被删除。");
  if (state == QLatin1String("23505"))
    return QStringLiteral("团队里已有叫这个名字的客户。");
  if (state == QLatin1String("23514") || state == QLatin1String("23502"))
    return QStringLiteral("服务器不收这个名字:名字不能为空,也不能太长。");
  if (state == QLatin1String("42501"))
    return QStringLiteral("这个登录名不能改这个团队的数据:可能已被移出团队,请问管理员。");
  if (e.failure() == PgFailure::BadInput || state.startsWith(QLatin1String("22")))
    return QStringLiteral("服务器存不下这个值:其中有它不收的字符,或者太长。");
  return QStringLiteral("服务器不收这条修改(代码 %1)。").arg(state);
}

const QString kGone = QStringLiteral("这位客户已在服务器上被删除。");

// Another copy's files: the cache and SQLite's two beside it.
void removeCopy(const QString &path)
{
  for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
    QFile::remove(path + suffix);
}

} // namespace

TeamSync::TeamSync(Options options, Callbacks callbacks)
    : m_options(std::move(options))
    , m_callbacks(std::move(callbacks))
{
  m_thread = std::thread([this] { run(); });
}

TeamSync::~TeamSync()
{
  m_stop = true;
  if (m_thread.joinable())
    m_thread.join();
}

void TeamSync::report(TeamCache &cache, State state, const QString &detail)
{
  const Report now{state, detail, cache.pendingCount(), cache.oldestPending(), cache.refusedCount(), m_elsewhere};
  if (m_reported && now == m_last)
    return;
  m_last = now;
  m_reported = true;
  if (m_callbacks.report)
    m_callbacks.report(now);
}

void TeamSync::sleepFor(std::chrono::milliseconds wait)
{
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!m_stop && !m_wake && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool TeamSync::waitForWork(std::chrono::milliseconds wait)
{
  const int fd = m_db ? m_db->socket() : -1;
  if (fd < 0) {
    sleepFor(wait);
    return false;
  }
  // A wake() or a stop waits for the end of this wait at most: one step.
  if (m_stop || m_wake)
    return false;
  const int milliseconds = static_cast<int>(wait.count());
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(fd), &readable);
  timeval timeout{0, milliseconds * 1000};
  return select(0, &readable, nullptr, nullptr, &timeout) > 0;
#else
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
#endif
}

QString TeamSync::labelOf(TeamCache &cache, int position) const
{
  if (position == 0)
    return QStringLiteral("新客户");
  const QString label = cache.labels().value(position - 1);
  if (!label.isEmpty())
    return label;
  return position == 1 ? QStringLiteral("名字") : QStringLiteral("第%1列").arg(position);
}

void TeamSync::connect(TeamCache &cache)
{
  m_db = std::make_unique<PgConnection>(m_options.uri, m_options.password, 5, &m_stop);
  m_db->setAnswerLimit(m_options.answerLimit);
  m_db->run(QString::fromLatin1(teamsql::kSessionBounds));
  teamschema::requireCurrent(*m_db);
  m_teamId = teamadmin::teamId(*m_db, m_options.team);
  m_channel = teamschema::channelOf(*m_db, m_teamId);
  // The copy belongs to the team of one database, whatever address reached it.
  const QString source = teamschema::databaseId(*m_db) + QLatin1Char('/') + QString::number(m_teamId);
  const QString held = cache.meta(QStringLiteral("source"));
  if (held != source) {
    // Before copies were named by their database, by the address: the same
    // address and team is the same copy.
    const bool sameAddress = held == m_options.uri + QLatin1Char('\n') + QString::number(m_teamId);
    if (!sameAddress && !held.isEmpty() && cache.pendingCount() > 0)
      setAside(cache, held);
    cache.transaction([&] {
      if (!sameAddress)
        cache.clearRows();
      cache.setMeta(QStringLiteral("source"), source);
    });
  }
  cache.transaction([&] { cache.setMeta(QStringLiteral("address"), m_options.uri + QLatin1Char('\n') + m_options.team); });
  try {
    m_db->run(QString::fromLatin1(teamsql::kListen).arg(m_db->quoteIdentifier(m_channel)));
  } catch (const PgError &e) {
    // A standby takes no LISTEN: the panel reads from it all the same, at
    // each heartbeat, until it takes writes again.
    if (e.sqlState() != QLatin1String("25006"))
      throw;
    diagnostic(QStringLiteral("the team's server is read-only and sends no notifications; reading now and then"));
  }
  adoptOtherCopies(cache, source);
}

void TeamSync::setAside(TeamCache &cache, const QString &heldSource)
{
  // The address now reaches another database or team: the edits waiting
  // here were made for the one before, and go to a copy of their own, sent
  // when that one is reached again.
  const QByteArray id = QCryptographicHash::hash(heldSource.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString path =
      QFileInfo(m_options.cachePath).dir().filePath(QStringLiteral("team-set-aside-%1.sqlite").arg(QString::fromLatin1(id)));
  TeamCache aside(path, TeamCache::Sync::Full);
  moveJournal(cache, aside);
  aside.transaction([&] {
    if (aside.meta(QStringLiteral("source")).isEmpty())
      aside.setMeta(QStringLiteral("source"), heldSource);
  });
  diagnostic(QStringLiteral("the team's address reaches another database or team now: the edits made before wait in %1")
                 .arg(QFileInfo(path).fileName()));
}

void TeamSync::moveJournal(TeamCache &from, TeamCache &into)
{
  for (;;) {
    const QVector<TeamCache::JournalEntry> entries = from.pendingEntries(500);
    if (entries.isEmpty())
      break;
    into.transaction([&] {
      for (const TeamCache::JournalEntry &entry : entries)
        into.takeIn(entry, from.chatName(entry.customer).value_or(QString()), from.serverId(entry.customer));
    });
    // An edit found in both after a crash here is applied once by the server.
    from.transaction([&] {
      for (const TeamCache::JournalEntry &entry : entries)
        from.drop(entry.seq);
    });
  }
}

void TeamSync::adoptOtherCopies(TeamCache &cache, const QString &source)
{
  const QFileInfo own(m_options.cachePath);
  const QDir folder = own.dir();
  qint64 elsewhere = 0;
  for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("team-*.sqlite")}, QDir::Files)) {
    if (file.absoluteFilePath() == own.absoluteFilePath())
      continue;
    try {
      bool drained = false;
      {
        TeamCache other(file.filePath(), TeamCache::Sync::Normal);
        if (other.pendingCount() == 0)
          continue;
        if (other.meta(QStringLiteral("source")) != source) {
          elsewhere += other.pendingCount();
          continue;
        }
        // Another spelling of this address: its edits are this team's, sent
        // from here.
        moveJournal(other, cache);
        drained = other.refusedCount() == 0;
        diagnostic(QStringLiteral("took in the edits kept in %1, the same team under another address").arg(file.fileName()));
      }
      if (drained)
        removeCopy(file.filePath());
    } catch (const std::exception &e) {
      diagnostic(QStringLiteral("the copy %1 could not be looked at: %2").arg(file.fileName(), QString::fromUtf8(e.what())));
    }
  }
  m_elsewhere = elsewhere;
}

void TeamSync::run()
{
  std::unique_ptr<TeamCache> cache;
  try {
    // This connection writes what the server holds anyway, and takes edits
    // out of the journal once the server has them: a write lost to a power
    // cut is read or sent again, so it need not wait for the disk.
    cache = std::make_unique<TeamCache>(m_options.cachePath, TeamCache::Sync::Normal);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    Report failed{State::Refused, QString::fromUtf8(e.what()), 0, 0, 0, 0};
    if (m_callbacks.report)
      m_callbacks.report(failed);
    return;
  }
  std::chrono::milliseconds retry = m_options.firstRetry;
  while (!m_stop) {
    try {
      if (!m_db) {
        report(*cache, m_reported ? m_last.state : State::Connecting, m_last.detail);
        connect(*cache);
        retry = m_options.firstRetry;
        // What changed while this panel was away, then what it did meanwhile.
        catchUp(*cache);
        m_wake = true;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!m_sendHeld)
        report(*cache, State::Online);
      if (now >= m_sendAfter && (m_wake.exchange(false) || m_sendHeld))
        replay(*cache);
      // A notification says that something may have changed; now and then a
      // read without one finds a connection that died without a word. A
      // notification that came in with a statement's results waits in libpq,
      // not on the socket: it is looked for before the wait.
      if (!m_db->notifications().isEmpty())
        m_readDue = true;
      const auto sinceRead = std::chrono::steady_clock::now() - m_lastCatchUp;
      if (m_readDue && sinceRead < m_options.readGap) {
        // However many arrive meanwhile, they make one read.
        sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(m_options.readGap - sinceRead));
        continue;
      }
      if (m_readDue || sinceRead > kHeartbeat) {
        m_db->notifications();
        m_readDue = false;
        catchUp(*cache);
        continue;
      }
      if (waitForWork(kStep))
        m_readDue = !m_db->notifications().isEmpty();
    } catch (const PgError &e) {
      const bool wasOnline = m_db != nullptr;
      m_db.reset();
      if (m_stop)
        break;
      const QString text = QString::fromStdString(e.headline());
      const bool refused = e.failure() == PgFailure::WrongLogin || e.failure() == PgFailure::NoSchema ||
                           e.failure() == PgFailure::NotAllowed || e.failure() == PgFailure::Untrusted ||
                           (e.failure() == PgFailure::BadInput && !wasOnline);
      if (!m_reported || m_last.detail != text)
        diagnostic(QStringLiteral("the team's server: %1").arg(text));
      report(*cache, refused ? State::Refused : e.connectionLost() ? State::Offline : State::Held, text);
      sleepFor(retry);
      m_wake = cache->pendingCount() > 0;
      retry = std::min(retry * 2, m_options.longestRetry);
    } catch (const std::exception &e) {
      // The cache on this machine failed (a full disk): the edits already
      // kept stay, and the step is tried again.
      diagnostic(QString::fromUtf8(e.what()));
      sleepFor(retry);
      retry = std::min(retry * 2, m_options.longestRetry);
    }
  }
}

void TeamSync::replay(TeamCache &cache)
{
  QVector<qint64> touched;
  const auto tell = [&] {
    if (touched.isEmpty() || !m_callbacks.changed)
      return;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    m_callbacks.changed(touched.contains(0) ? QVector<qint64>{0} : touched);
  };
  try {
    for (;;) {
      const QVector<TeamCache::JournalEntry> entries = cache.pendingEntries(100);
      if (entries.isEmpty())
        break;
      for (const TeamCache::JournalEntry &entry : entries) {
        if (m_stop) {
          tell();
          return;
        }
        try {
          send(cache, entry, touched);
        } catch (const PgError &e) {
          if (!e.isFinal())
            throw;
          refuse(cache, entry, e);
          touched.append(entry.position == 0 ? 0 : entry.customer);
        }
      }
    }
  } catch (const PgError &e) {
    tell();
    // A server that went away, or that takes nothing now (read-only after a
    // fail-over: only a new session sees it writable again), is connected to
    // again; any other passing refusal (a time-out, a lock, a deadlock, a full
    // queue) is tried again on this connection, waiting longer each time.
    if (e.connectionLost() || e.sqlState() == QLatin1String("25006") || e.sqlState().startsWith(QLatin1String("57P")))
      throw;
    m_sendRetry = m_sendHeld ? std::min(m_sendRetry * 2, m_options.longestRetry) : m_options.firstRetry;
    m_sendHeld = true;
    m_sendAfter = std::chrono::steady_clock::now() + m_sendRetry;
    diagnostic(QStringLiteral("the team's server takes no edits for now (SQLSTATE %1): %2")
                   .arg(e.sqlState(), QString::fromStdString(e.headline())));
    report(cache, State::Held, QString::fromStdString(e.headline()));
    return;
  }
  m_sendHeld = false;
  tell();
}

qint64 TeamSync::onServer(TeamCache &cache, qint64 customer, bool *merged)
{
  const qint64 known = cache.serverId(customer);
  if (known)
    return known;
  const std::optional<QString> name = cache.chatName(customer);
  if (!name)
    throw PgError(PgFailure::BadInput, "the customer of an edit is gone from this machine");
  const QString team = QString::number(m_teamId);
  // A name that differs from one the team has only by trailing blanks or
  // composition is that customer.
  PgResult added = m_db->exec(teamsql::kAddCustomer, {team, *name});
  if (!added.rows())
    added = m_db->exec(teamsql::kCustomerByNameKey, {team, *name});
  if (!added.rows())
    throw PgError(PgFailure::Other, "the server neither added the customer nor has it", QStringLiteral("P0001"));
  const qint64 serverId = added.number(0, 0);
  const QString serverName = added.text(0, 1);
  cache.transaction([&] {
    const qint64 other = cache.findByServerId(serverId);
    if (other && other != customer) {
      // A colleague added the same customer, and this panel read it
      // meanwhile: one customer, this panel's notes kept.
      cache.merge(other, customer);
      *merged = true;
    }
    cache.setServerId(customer, serverId);
    if (serverName != *name && !cache.hasPending(customer, 1))
      cache.rename(customer, serverName);
  });
  return serverId;
}

void TeamSync::send(TeamCache &cache, const TeamCache::JournalEntry &entry, QVector<qint64> &touched)
{
  bool merged = false;
  if (entry.position == 0) {
    onServer(cache, entry.customer, &merged);
    cache.transaction([&] { cache.drop(entry.seq); });
    if (merged)
      touched.append(0);
    return;
  }
  const QString server = QString::number(onServer(cache, entry.customer, &merged));
  if (merged)
    touched.append(0);
  qint64 version = 0;
  if (entry.position == 1) {
    const PgResult renamed = m_db->exec(teamsql::kRename, {server, entry.value, entry.editId});
    if (renamed.rows()) {
      version = renamed.number(0, 0);
    } else if (!m_db->exec(teamsql::kCustomerExists, {server}).rows()) {
      throw PgError(PgFailure::Other, "the customer is not on the server", QStringLiteral("23503"));
    }
    cache.transaction([&] { cache.drop(entry.seq); });
  } else {
    const PgResult written = m_db->exec(teamsql::kWriteValue,
                                        {server, QString::number(entry.position), entry.value, QString::number(entry.base), entry.editId});
    if (written.rows()) {
      version = written.number(0, 0);
      cache.transaction([&] {
        cache.drop(entry.seq);
        cache.rebase(entry.seq, entry.customer, entry.position, version);
        if (!cache.hasPending(entry.customer, entry.position))
          cache.setMine(entry.customer, entry.position, version);
      });
    } else {
      // The server holds this value already, or took this very edit before
      // (sent again after a crash) and may hold a colleague's later one now:
      // the cache shows what the server holds.
      const PgResult now = m_db->exec(teamsql::kValueAndWhetherEdit, {server, QString::number(entry.position), entry.editId});
      cache.transaction([&] {
        cache.drop(entry.seq);
        if (now.rows()) {
          version = now.number(0, 1);
          cache.rebase(entry.seq, entry.customer, entry.position, version);
          if (!cache.hasPending(entry.customer, entry.position)) {
            const bool mine = now.text(0, 2) == QLatin1String("t");
            cache.setCell(entry.customer, entry.position, now.text(0, 0), version, mine ? version : 0);
          }
        }
      });
      touched.append(entry.customer);
    }
  }
  if (m_callbacks.committed)
    m_callbacks.committed(entry.customer, entry.position, version);
}

void TeamSync::takeServerValue(TeamCache &cache, qint64 customer, int position)
{
  const qint64 server = cache.serverId(customer);
  if (!server || cache.hasPending(customer, position))
    return;
  if (position == 1) {
    const PgResult name = m_db->exec(teamsql::kCustomerName, {QString::number(server)});
    if (name.rows())
      cache.rename(customer, name.text(0, 0));
    return;
  }
  const PgResult now = m_db->exec(teamsql::kValue, {QString::number(server), QString::number(position)});
  if (now.rows())
    cache.setCell(customer, position, now.text(0, 0), now.number(0, 1), 0);
  else
    cache.removeCell(customer, position);
}

void TeamSync::refuse(TeamCache &cache, const TeamCache::JournalEntry &entry, const PgError &why)
{
  // The log says which edit and why, never what it holds.
  diagnostic(QStringLiteral("the team's server refused an edit of customer %1 (column %2) for good (SQLSTATE %3): %4")
                 .arg(entry.customer)
                 .arg(entry.position)
                 .arg(why.sqlState(), QString::fromStdString(why.headline())));
  if (why.sqlState() == QLatin1String("23503")) {
    refuseAll(cache, entry.customer, kGone);
    return;
  }
  // A rename refused names the customer as the team knows it.
  QString name = cache.chatName(entry.customer).value_or(QString());
  if (entry.position == 1 && cache.serverId(entry.customer)) {
    const PgResult known = m_db->exec(teamsql::kCustomerName, {QString::number(cache.serverId(entry.customer))});
    if (known.rows())
      name = known.text(0, 0);
  }
  cache.transaction([&] {
    cache.refuse(entry, name, labelOf(cache, entry.position), reasonOf(why));
    if (entry.position >= 1) {
      takeServerValue(cache, entry.customer, entry.position);
    } else if (!cache.serverId(entry.customer)) {
      // A customer the server would not add: its notes go with it.
      refuseAll(cache, entry.customer, reasonOf(why));
    }
  });
}

void TeamSync::refuseAll(TeamCache &cache, qint64 customer, const QString &reason)
{
  const QString name = cache.chatName(customer).value_or(QString());
  cache.transaction([&] {
    for (const TeamCache::JournalEntry &entry : cache.pendingEntries(customer))
      cache.refuse(entry, name, labelOf(cache, entry.position), reason);
    cache.removeCustomer(customer);
  });
}

void TeamSync::catchUp(TeamCache &cache)
{
  ++m_reads;
  const QString team = QString::number(m_teamId);
  const QString markText = cache.meta(QStringLiteral("change_mark"));
  const qint64 mark = markText.isEmpty() ? -1 : markText.toLongLong();
  // Where the team's counter stands, and the last change of each kind: a
  // read asks only for the kinds that changed, and nothing new costs this
  // one short statement, however often a read is asked for.
  struct Head
  {
    qint64 change = 0, labels = 0, customers = 0, removed = 0;
  };
  const auto head = [&] {
    const PgResult r = m_db->exec(teamsql::kChangeHead, {team});
    if (!r.rows())
      throw PgError(PgFailure::NotAllowed, "this login is no longer in the team");
    return Head{r.number(0, 0), r.number(0, 1), r.number(0, 2), r.number(0, 3)};
  };
  const Head now = head();
  if (now.change == mark) {
    m_lastCatchUp = std::chrono::steady_clock::now();
    return;
  }
  bool all = false;
  std::set<qint64> changed;
  QVector<std::tuple<qint64, int, QString>> replaced;
  const QString from = QString::number(mark);

  const auto takeLabels = [&] {
    const PgResult labels = m_db->exec(teamsql::kLabels, {team});
    QStringList labelTexts;
    for (int i = 0; i < labels.rows(); ++i) {
      while (labelTexts.size() < labels.number(i, 0) - 1)
        labelTexts << QString();
      labelTexts << labels.text(i, 1);
    }
    if (labelTexts != cache.labels()) {
      cache.transaction([&] { cache.setLabels(labelTexts); });
      all = true;
    }
  };
  // Removals first: a customer removed and added again under its name is
  // another customer, and the one removed must not stand before it.
  const auto takeRemoved = [&](const PgResult &removed) {
    for (int i = 0; i < removed.rows(); ++i) {
      const qint64 local = cache.findByServerId(removed.number(i, 0));
      if (!local)
        continue;
      const int position = static_cast<int>(removed.number(i, 1));
      if (position == 0) {
        refuseAll(cache, local, kGone);
        all = true;
      } else if (!cache.hasPending(local, position)) {
        cache.removeCell(local, position);
        changed.insert(local);
      }
    }
  };
  std::unordered_set<qint64> seen; // a whole read: the customers the server has
  const auto takeCustomers = [&](const PgResult &customers) {
    for (int i = 0; i < customers.rows(); ++i) {
      const qint64 serverId = customers.number(i, 0);
      const QString name = customers.text(i, 1);
      if (mark < 0)
        seen.insert(serverId);
      qint64 local = cache.findByServerId(serverId);
      if (!local) {
        // A customer this panel added while away, and a colleague too: one.
        const qint64 same = cache.find(name);
        if (same && !cache.serverId(same)) {
          cache.setServerId(same, serverId);
          local = same;
        } else {
          local = cache.addCustomer(name, serverId);
        }
        changed.insert(local);
      } else if (!cache.hasPending(local, 1) && cache.chatName(local) != name) {
        cache.rename(local, name);
        changed.insert(local);
      }
    }
  };
  const auto takeCells = [&](const PgResult &cells) {
    m_cellsRead += cells.rows();
    for (int i = 0; i < cells.rows(); ++i) {
      const qint64 local = cache.findByServerId(cells.number(i, 0));
      if (!local)
        continue; // its customer comes with the next read
      const int position = static_cast<int>(cells.number(i, 1));
      // An edit of this panel's that waits for the server is newer than
      // anything it could read: it is sent, and wins, as the later commit.
      if (cache.hasPending(local, position))
        continue;
      const qint64 version = cells.number(i, 3);
      const std::optional<TeamCache::Cell> held = cache.cell(local, position);
      if (held && held->version >= version)
        continue;
      if (held && held->mine > 0 && held->mine == held->version && cells.number(i, 4) < held->mine)
        replaced.append({local, position, cells.text(i, 5)});
      cache.setCell(local, position, cells.text(i, 2), version, 0);
      changed.insert(local);
    }
  };

  // What went into the cache is told, also when the read fails half-way
  // (the server restarting): the panel would otherwise go on showing what
  // its cache no longer holds.
  const auto announce = [&] {
    for (const auto &[customer, position, writer] : replaced)
      if (m_callbacks.replaced)
        m_callbacks.replaced(customer, position, writer);
    // Many customers at once are announced as any: the panel looks at the one it shows.
    const bool many = changed.size() > 1000;
    if (m_callbacks.changed && (all || many || !changed.empty()))
      m_callbacks.changed(all || many ? QVector<qint64>{0} : QVector<qint64>(changed.begin(), changed.end()));
  };
  constexpr int kPage = 5000;
  qint64 next = now.change;
  try {
    // A read of a few changes: each kind that changed in one statement, no
    // transaction. Everything numbered up to the counter read first had
    // committed before it, so these statements find it; what they find
    // beyond is read again next time and changes nothing then.
    bool large = mark < 0;
    if (!large) {
      if (now.labels > mark)
        takeLabels();
      const auto few = [&](const char *sql, const auto &take) {
        if (large)
          return;
        const PgResult rows = m_db->exec((QByteArray(sql) + teamsql::kFewOnly).constData(), {team, from});
        if (rows.rows() > kPage)
          large = true;
        else if (rows.rows())
          cache.transaction([&] { take(rows); });
      };
      if (now.removed > mark)
        few(teamsql::kRemovedSince, takeRemoved);
      if (now.customers > mark)
        few(teamsql::kCustomersSince, takeCustomers);
      few(teamsql::kValuesSince, takeCells);
    }
    if (large) {
      // A page at a time: the first read of a large team (or the read after
      // a long time away) is millions of values, which neither side should
      // hold at once. Each page goes into the cache in a transaction of its
      // own; the mark moves only once all of them are in, and a page taken
      // twice changes nothing the second time.
      const auto pages = [&](const char *sql, const auto &take) {
        m_db->exec((QByteArray(teamsql::kPaged) + sql).constData(), {team, from});
        for (;;) {
          if (m_stop)
            throw PgError(PgFailure::Unreachable, "stopped");
          const PgResult page = m_db->exec(teamsql::kNextPage);
          if (page.rows())
            cache.transaction([&] { take(page); });
          if (page.rows() < kPage)
            break; // the last page: no need to ask for an empty one
        }
        m_db->run(QString::fromLatin1(teamsql::kClosePages));
      };
      m_db->transaction(
          [&] {
            next = head().change;
            takeLabels();
            if (mark >= 0)
              pages(teamsql::kRemovedSince, takeRemoved);
            pages(teamsql::kCustomersSince, takeCustomers);
            pages(teamsql::kValuesSince, takeCells);
          },
          "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      // A whole read: customers the server no longer has (removed before the
      // server told of removals) leave this copy.
      if (mark < 0) {
        cache.transaction([&] {
          for (const auto &[local, server] : cache.serverIds())
            if (!seen.count(server)) {
              refuseAll(cache, local, kGone);
              all = true;
            }
        });
      }
    }
    cache.transaction([&] { cache.setMeta(QStringLiteral("change_mark"), QString::number(next)); });
  } catch (...) {
    announce();
    throw;
  }
  m_lastCatchUp = std::chrono::steady_clock::now();
  announce();
}
