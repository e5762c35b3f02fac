#include "codes/team/teamsync.h"

#include "codes/rows/customerrows.h"
#include "codes/support/diagnostic.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamcache.h"
#include "codes/team/teamschema.h"

#include <algorithm>
#include <set>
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
  Report now{state, detail, cache.pendingCount()};
  if (m_reported && now.state == m_last.state && now.detail == m_last.detail && now.pending == m_last.pending)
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

void TeamSync::connect(TeamCache &cache)
{
  m_db = std::make_unique<PgConnection>(m_options.uri, m_options.password, 5);
  teamschema::requireCurrent(*m_db);
  m_teamId = teamadmin::teamId(*m_db, m_options.team);
  // Another server, or another team, than the rows kept here came from.
  const QString source = m_options.uri + QLatin1Char('\n') + QString::number(m_teamId);
  if (cache.meta(QStringLiteral("source")) != source) {
    cache.transaction([&] {
      cache.clearRows();
      cache.setMeta(QStringLiteral("source"), source);
    });
  }
  m_db->run(QStringLiteral("LISTEN ") + m_db->quoteIdentifier(teamschema::channelOf(m_teamId)));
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
    Report failed{State::Refused, QString::fromUtf8(e.what()), 0};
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
      report(*cache, State::Online);
      if (m_wake.exchange(false))
        replay(*cache);
      report(*cache, State::Online);
      // A notification says that something changed; now and then a read
      // without one finds a connection that died without a word.
      // A notification that came in with a statement's results waits in
      // libpq, not on the socket: it is looked for before the wait.
      const bool signalled =
          !m_db->notifications().isEmpty() || (waitForWork(kStep) && !m_db->notifications().isEmpty());
      if (signalled || std::chrono::steady_clock::now() - m_lastCatchUp > kHeartbeat)
        catchUp(*cache);
    } catch (const PgError &e) {
      const bool wasOnline = m_db != nullptr;
      m_db.reset();
      const QString text = QString::fromUtf8(e.what());
      const bool refused = e.failure() == PgFailure::WrongLogin || e.failure() == PgFailure::NoSchema ||
                           e.failure() == PgFailure::NotAllowed || e.failure() == PgFailure::Untrusted ||
                           (e.failure() == PgFailure::BadInput && !wasOnline);
      if (!m_reported || m_last.detail != text)
        diagnostic(QStringLiteral("the team's server: %1").arg(text));
      report(*cache, refused ? State::Refused : State::Offline, text);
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
  std::set<qint64> touched;
  for (;;) {
    const QVector<TeamCache::JournalEntry> entries = cache.pendingEntries(100);
    if (entries.isEmpty())
      break;
    for (const TeamCache::JournalEntry &entry : entries) {
      if (m_stop)
        return;
      const QString team = QString::number(m_teamId);
      try {
        if (entry.position == 0) {
          PgResult added = m_db->exec("INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2) "
                                      "ON CONFLICT (team_id, chat_name) DO NOTHING RETURNING id",
                                      {team, entry.value});
          if (!added.rows())
            added = m_db->exec("SELECT id FROM velinde.customer WHERE team_id = $1 AND chat_name = $2", {team, entry.value});
          const qint64 serverId = added.number(0, 0);
          cache.transaction([&] {
            const qint64 known = cache.findByServerId(serverId);
            if (known && known != entry.customer) {
              // A colleague added the same customer, and this panel read it
              // meanwhile: one customer, this panel's notes kept.
              cache.merge(known, entry.customer);
              touched.insert(0);
            }
            cache.setServerId(entry.customer, serverId);
            cache.drop(entry.seq);
          });
        } else {
          qint64 serverId = cache.serverId(entry.customer);
          if (!serverId) {
            const std::optional<QString> name = cache.chatName(entry.customer);
            if (!name)
              throw PgError(PgFailure::Other, "the customer of an edit is gone from this machine");
            PgResult added = m_db->exec("INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2) "
                                        "ON CONFLICT (team_id, chat_name) DO NOTHING RETURNING id",
                                        {team, *name});
            if (!added.rows())
              added = m_db->exec("SELECT id FROM velinde.customer WHERE team_id = $1 AND chat_name = $2", {team, *name});
            serverId = added.number(0, 0);
            cache.transaction([&] { cache.setServerId(entry.customer, serverId); });
          }
          qint64 version = 0;
          if (entry.position == 1) {
            m_db->exec("UPDATE velinde.customer SET chat_name = $2 WHERE id = $1", {QString::number(serverId), entry.value});
          } else {
            const PgResult written = m_db->exec(
                "INSERT INTO velinde.cell (customer_id, position, value, base_version) VALUES ($1, $2, $3, $4) "
                "ON CONFLICT (customer_id, position) DO UPDATE SET value = EXCLUDED.value, base_version = EXCLUDED.base_version "
                "RETURNING version",
                {QString::number(serverId), QString::number(entry.position), entry.value, QString::number(entry.base)});
            if (written.rows()) {
              version = written.number(0, 0);
            } else {
              // The server holds this value already.
              const PgResult now = m_db->exec("SELECT version FROM velinde.cell WHERE customer_id = $1 AND position = $2",
                                              {QString::number(serverId), QString::number(entry.position)});
              version = now.rows() ? now.number(0, 0) : 0;
            }
          }
          cache.transaction([&] {
            cache.drop(entry.seq);
            if (entry.position >= 2) {
              cache.rebase(entry.seq, entry.customer, entry.position, version);
              if (!cache.hasPending(entry.customer, entry.position))
                cache.setMine(entry.customer, entry.position, version);
            }
          });
          if (m_callbacks.committed)
            m_callbacks.committed(entry.customer, entry.position, version);
        }
      } catch (const PgError &e) {
        if (e.connectionLost())
          throw;
        // The server will never take this edit (a name another customer
        // has, a right the login lacks): it is dropped from the journal, not
        // retried for ever, and its text kept in the diagnostic output.
        diagnostic(QStringLiteral("the team's server refused an edit of customer %1 (column %2, “%3”): %4")
                       .arg(entry.customer)
                       .arg(entry.position)
                       .arg(entry.value, QString::fromUtf8(e.what())));
        cache.transaction([&] {
          cache.drop(entry.seq);
          // A name refused goes back to the one the server holds.
          const qint64 serverId = cache.serverId(entry.customer);
          if (entry.position == 1 && serverId && !cache.hasPending(entry.customer, 1)) {
            const PgResult name = m_db->exec("SELECT chat_name FROM velinde.customer WHERE id = $1", {QString::number(serverId)});
            if (name.rows())
              cache.rename(entry.customer, name.text(0, 0));
          }
        });
        touched.insert(entry.customer);
      }
    }
  }
  if (!touched.empty() && m_callbacks.changed) {
    if (touched.count(0))
      m_callbacks.changed({0});
    else
      m_callbacks.changed(QVector<qint64>(touched.begin(), touched.end()));
  }
}

void TeamSync::catchUp(TeamCache &cache)
{
  const QString team = QString::number(m_teamId);
  QString mark = cache.meta(QStringLiteral("watermark"));
  if (mark.isEmpty())
    mark = QStringLiteral("0");
  bool all = false;
  std::set<qint64> changed;
  QVector<std::tuple<qint64, int, QString>> replaced;
  // A page at a time: the first read of a large team (or the read after a
  // long time away) is millions of values, which neither side should hold
  // at once. Each page goes into the cache in a transaction of its own; the
  // watermark moves only once all of them are in, and a page taken twice
  // changes nothing the second time.
  const auto pages = [&](const char *declare, const auto &apply) {
    m_db->exec(declare, {team, mark});
    constexpr int kPage = 5000;
    for (;;) {
      const PgResult page = m_db->exec("FETCH 5000 FROM pages");
      if (page.rows())
        cache.transaction([&] { apply(page); });
      if (page.rows() < kPage)
        break; // the last page: no need to ask for an empty one
    }
    m_db->run(QStringLiteral("CLOSE pages"));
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
  QString next;
  try {
    m_db->transaction([&] {
      // Transactions still running when this snapshot was taken have ids at
      // or above its xmin: the next read starts there, and finds them then.
      next = m_db->exec("SELECT pg_snapshot_xmin(pg_current_snapshot())::text").text(0, 0);
      const PgResult labels =
          m_db->exec("SELECT position, text FROM velinde.label WHERE team_id = $1 ORDER BY position", {team});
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
      pages("DECLARE pages NO SCROLL CURSOR FOR SELECT id, chat_name FROM velinde.customer "
            "WHERE team_id = $1 AND written_xid >= $2::xid8 ORDER BY id",
            [&](const PgResult &customers) {
              for (int i = 0; i < customers.rows(); ++i) {
                const qint64 serverId = customers.number(i, 0);
                const QString name = customers.text(i, 1);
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
            });
      pages("DECLARE pages NO SCROLL CURSOR FOR SELECT customer_id, position, value, version, base_version, writer "
            "FROM velinde.cell WHERE team_id = $1 AND written_xid >= $2::xid8",
            [&](const PgResult &cells) {
              for (int i = 0; i < cells.rows(); ++i) {
                const qint64 local = cache.findByServerId(cells.number(i, 0));
                if (!local)
                  continue;
                const int position = static_cast<int>(cells.number(i, 1));
                // An edit of this panel's that waits for the server is newer
                // than anything it could read: it is sent, and wins, as the
                // later commit.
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
            });
    }, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    cache.transaction([&] { cache.setMeta(QStringLiteral("watermark"), next); });
  } catch (...) {
    announce();
    throw;
  }
  m_lastCatchUp = std::chrono::steady_clock::now();
  announce();
}
