// A team's store against a real cluster broken as operations and agents
// break it: a server that turns read-only or refuses for a while, row locks
// and open transactions of others, a flood of notifications, a backend that
// stops answering, a customer deleted, a cache damaged or left under another
// address, an edit sent again after a crash.
#include "codes/support/diagnostic.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamcache.h"
#include "codes/team/teamrows.h"
#include "codes/team/teamschema.h"
#include "tests/harness/pgcluster.h"
#include "tests/harness/testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <thread>

namespace {

// Room for a loaded machine: these wait for behaviour, not for speed.
constexpr int kWait = 30000;

// Works on the store without any window: TeamRows writes to its cache and sends from there, and
// the tests compare local() with serverValue(). Trouble is made from outside through superuser
// SQL, signals to backends, or damage to the cache file. Team t has two agents and the customers
// 张三 and 李四. Team u has one agent and 王五, to show what crosses between teams.
class TeamSyncTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    teamschema::initialize(*admin);
    importTeam(QStringLiteral("t"), {"张三", "李四"});
    importTeam(QStringLiteral("u"), {"王五"});
    for (const char *login : {"agent_a", "agent_b"})
      teamadmin::addAgent(*admin, login, QStringLiteral("pw-") + login, QStringLiteral("t"));
    teamadmin::addAgent(*admin, QStringLiteral("agent_u"), QStringLiteral("pw-agent_u"), QStringLiteral("u"));
  }
  // A sink set by a test writes to a list local to that test, so it must not outlive the test
  // body.
  void TearDown() override { setDiagnosticSink({}); }

  void importTeam(const QString &team, const QStringList &names)
  {
    const QString book = dir.filePath(team + QStringLiteral(".xlsx"));
    testutil::runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                           "ws.append(['微信','备注','电话'])\n"
                                           "for n in sys.argv[2:]: ws.append([n, '老客户', '1'])\n"
                                           "wb.save(sys.argv[1])\n"),
                            QStringList{book} + names);
    teamadmin::importWorkbook(*admin, book, team);
  }

  // The same login always gets the same file, so opening it again after a close finds the edits
  // left there. Tests that need separate copies set cachePath themselves.
  TeamSync::Options options(const QString &login)
  {
    TeamSync::Options o;
    o.uri = cluster.uri(login);
    o.password = QStringLiteral("pw-") + login;
    o.cachePath = dir.filePath(QStringLiteral("team-%1.sqlite").arg(login));
    return o;
  }
  // Returns only after the first read, so it cannot be used while the cluster is stopped. Those
  // tests construct TeamRows directly.
  std::unique_ptr<TeamRows> open(const TeamSync::Options &o, int labels = 3)
  {
    auto rows = std::make_unique<TeamRows>(o);
    // Online once the first read is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->report().state == TeamSync::State::Online && rows->labels().size() == labels; }, kWait))
        << "no rows from the server";
    return rows;
  }
  std::unique_ptr<TeamRows> open(const QString &login) { return open(options(login)); }
  // A plain SQL session with the agent's own rights and no store behind it, for what an agent can
  // do without the panel.
  std::unique_ptr<PgConnection> as(const QString &login)
  {
    return std::make_unique<PgConnection>(cluster.uri(login), QStringLiteral("pw-") + login);
  }
  std::unique_ptr<PgConnection> server()
  {
    return std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
  }
  // Positions count from 1 and the list from 0, so position 2 is values[1]. The whole row is
  // handed over with one value changed. A failed assertion leaves only this helper, and the test
  // goes on.
  static void write(TeamRows &rows, const QString &name, int position, const QString &value)
  {
    const CustomerRows::Key key = rows.find(name);
    ASSERT_NE(key, 0) << name.toStdString();
    QStringList values = rows.values(key);
    values[position - 1] = value;
    rows.write(key, values);
  }
  static QString local(TeamRows &rows, const QString &name, int position)
  {
    const CustomerRows::Key key = rows.find(name);
    return key ? rows.values(key).value(position - 1) : QStringLiteral("<none>");
  }
  std::string serverValue(const QString &name, int position)
  {
    const PgResult r = server()->exec("SELECT v.value FROM velinde.cell v JOIN velinde.customer c ON c.id = v.customer_id "
                                      "WHERE c.chat_name = $1 AND v.position = $2",
                                      {name, QString::number(position)});
    return (r.rows() ? r.text(0, 0) : QStringLiteral("<none>")).toStdString();
  }
  // Ends the sessions of `login`; its panel connects again, with its role's settings as they are now.
  void disconnect(const QString &login)
  {
    // PostgreSQL applies a role's settings when a session starts, so an ALTER ROLE reaches a panel
    // only after its session has ended.
    cluster.superuserSql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'").arg(login));
  }
  static bool has(const TeamRows &rows, RowsNotice::Kind kind)
  {
    const QVector<RowsNotice> notices = rows.notices();
    return std::any_of(notices.begin(), notices.end(), [&](const RowsNotice &n) { return n.kind == kind; });
  }
  // Gives the detail of the first notice of this kind, or an empty string if there is none.
  static QString detailOf(const TeamRows &rows, RowsNotice::Kind kind)
  {
    for (const RowsNotice &n : rows.notices())
      if (n.kind == kind)
        return n.detail;
    return QString();
  }

  // Destroyed in reverse order, so the administrator's connection is closed before the cluster
  // goes.
  PgCluster cluster;
  QTemporaryDir dir;
  std::unique_ptr<PgConnection> admin;
};

// Makes every write of a value fail with `code` while `code` is set.
void failCellsWith(PgCluster &cluster)
{
  // With an empty table c is NULL and the row passes; with '53100' in it, each insert or update of
  // a cell fails with that SQLSTATE. The function runs with the writer's rights, which is why
  // PUBLIC may read the table. Triggers of one kind fire in order of name, so a_fail comes before
  // those with later names.
  cluster.superuserSql(QStringLiteral("CREATE TABLE public.fail_with (code text);"
                                      "GRANT SELECT ON public.fail_with TO PUBLIC;"
                                      "CREATE FUNCTION public.fail_cell() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                      "DECLARE c text; BEGIN SELECT code INTO c FROM public.fail_with LIMIT 1; "
                                      "IF c IS NOT NULL THEN RAISE EXCEPTION 'made to fail' USING ERRCODE = c; END IF; "
                                      "RETURN NEW; END $$;"
                                      "CREATE TRIGGER a_fail BEFORE INSERT OR UPDATE ON velinde.cell "
                                      "FOR EACH ROW EXECUTE FUNCTION public.fail_cell();"),
                       QStringLiteral("velinde"));
}

TEST_F(TeamSyncTest, APassingRefusalKeepsTheEditUntilTheServerTakesIt)
{
  failCellsWith(cluster);
  auto a = open("agent_a");
  // A full notification queue, disk or memory, a time-out, a lock, a
  // deadlock, a serialization failure, a server shutting down, and what the
  // server cannot name.
  for (const char *code : {"54000", "53100", "53200", "57014", "55P03", "40P01", "40001", "57P01", "XX000"}) {
    SCOPED_TRACE(code);
    // Emptied first, because the trigger reads one row with LIMIT 1 and must not find the code of
    // the round before.
    cluster.superuserSql(QStringLiteral("TRUNCATE public.fail_with; INSERT INTO public.fail_with VALUES ('%1')").arg(code),
                         QStringLiteral("velinde"));
    // The code is part of the value, so the server's value from an earlier round cannot satisfy
    // this round's wait.
    const QString value = QStringLiteral("等服务器 %1").arg(code);
    write(*a, "张三", 2, value);
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->report().state == TeamSync::State::Held || a->report().state == TeamSync::State::Offline; },
                                kWait));
    QTest::qWait(600); // a retry or two meet the refusal
    // Still one after several tries: a retry sends the same waiting edit and does not queue
    // another.
    EXPECT_EQ(a->report().pending, 1);
    EXPECT_EQ(a->report().refused, 0);
    EXPECT_EQ(local(*a, "张三", 2), value) << "the panel goes on showing what was written";
    cluster.superuserSql(QStringLiteral("TRUNCATE public.fail_with"), QStringLiteral("velinde"));
    // Nothing is written again after the refusal is lifted, so the value can arrive only by the
    // store's own retry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == value.toStdString(); }, kWait)) << serverValue("张三", 2);
    // Back to Online before the next code, or the next round's wait for Held or Offline could be
    // met by this round's state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->report().pending == 0 && a->report().state == TeamSync::State::Online; }, kWait));
  }
}

TEST_F(TeamSyncTest, AFinalRefusalGoesToTheRefusedListAndTheLogNeverHoldsTheValue)
{
  failCellsWith(cluster);
  QStringList log;
  // Set before the store opens, so the lines from its start are checked as well.
  setDiagnosticSink([&](const QString &line) { log << line; });
  auto a = open("agent_a");
  struct Case
  {
    const char *code;
    const char *reasonHolds;
  };
  // Each code comes with a piece of the reason the user must be shown: text too long, a failed
  // check, a missing right. P0001 is any error raised by a function, so there the code itself has
  // to appear.
  const Case cases[] = {{"22001", "存不下"}, {"23514", "名字"}, {"42501", "移出团队"}, {"P0001", "P0001"}};
  int refused = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    cluster.superuserSql(QStringLiteral("TRUNCATE public.fail_with; INSERT INTO public.fail_with VALUES ('%1')").arg(c.code),
                         QStringLiteral("velinde"));
    // The words 秘密备注 appear in each refused value and nowhere else in the test, so finding them in
    // a log line means that a value was logged.
    const QString value = QStringLiteral("秘密备注 %1").arg(c.code);
    write(*a, "张三", 2, value);
    ++refused;
    // The list is not emptied between rounds. It grows by one for each case, and the newest edit
    // is at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->refusedEdits().size() == refused; }, kWait));
    const RefusedEdit edit = a->refusedEdits().constLast();
    EXPECT_EQ(edit.customer, "张三");
    EXPECT_EQ(edit.label, "备注");
    EXPECT_EQ(edit.position, 2);
    EXPECT_EQ(edit.value, value);
    EXPECT_TRUE(edit.reason.contains(QString::fromUtf8(c.reasonHolds))) << edit.reason.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return local(*a, "张三", 2) == "老客户"; }, kWait))
        << "the panel shows what the server holds again, not the refused value";
    // The notice carries the number of refused edits as text, "1" after the first case and "4"
    // after the last.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return a->report().pending == 0 && detailOf(*a, RowsNotice::Kind::EditsRefused) == QString::number(refused); }, kWait));
  }
  for (const QString &line : log)
    EXPECT_FALSE(line.contains(QStringLiteral("秘密备注"))) << line.toStdString();

  // Tried again once the server takes it: it is an edit like any other.
  cluster.superuserSql(QStringLiteral("TRUNCATE public.fail_with"), QStringLiteral("velinde"));
  // The first entry is the one refused with 22001. Trying it again takes it off the list, from
  // four to three, and forgetting the next leaves two.
  a->retryRefused(a->refusedEdits().constFirst().id);
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "秘密备注 22001"; }, kWait)) << serverValue("张三", 2);
  EXPECT_EQ(a->refusedEdits().size(), refused - 1);
  a->forgetRefused(a->refusedEdits().constFirst().id);
  EXPECT_EQ(a->refusedEdits().size(), refused - 2);
}

TEST_F(TeamSyncTest, AServerTurnedReadOnlyKeepsTheEditAndTakesItOnceWritableAgain)
{
  auto a = open("agent_a");
  // As after a fail-over to a standby.
  cluster.superuserSql(QStringLiteral("ALTER ROLE agent_a SET default_transaction_read_only = on"));
  // The running session would stay writable, because the role's new default holds only for
  // sessions started after it.
  disconnect("agent_a");
  write(*a, "张三", 2, "只读时写的");
  EXPECT_TRUE(QTest::qWaitFor([&] { return has(*a, RowsNotice::Kind::ServerNotTaking); }, kWait));
  // Pending and not refused: a read-only server says nothing against the edit itself, so it stays
  // in line.
  EXPECT_EQ(a->report().pending, 1);
  EXPECT_EQ(a->report().refused, 0);
  EXPECT_EQ(serverValue("张三", 2), "老客户");
  cluster.superuserSql(QStringLiteral("ALTER ROLE agent_a RESET default_transaction_read_only"));
  // The panel is not disconnected this time. Its session keeps the read-only setting it started
  // with, so the edit gets through only after the store has opened a new session by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "只读时写的"; }, kWait)) << serverValue("张三", 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !has(*a, RowsNotice::Kind::ServerNotTaking); }, kWait));
}

TEST_F(TeamSyncTest, AColleaguesRowLockNeitherFreezesThePanelNorKeepsItFromClosing)
{
  auto a = open("agent_a");
  auto b = as("agent_b");
  b->run("BEGIN");
  // The row lock lasts until b's transaction ends, so a's edit of this cell cannot go through
  // before the COMMIT far below.
  b->exec("SELECT v.value FROM velinde.cell v JOIN velinde.customer c ON c.id = v.customer_id "
          "WHERE c.chat_name = '张三' AND v.position = 2 FOR UPDATE");
  write(*a, "张三", 2, "被锁住时写的");
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->report().state == TeamSync::State::Held; }, kWait))
      << "the lock's wait ends, and the panel says the server takes no edits for now";
  // Others' changes still arrive meanwhile.
  server()->exec("UPDATE velinde.cell SET value = '管理员改的' WHERE position = 3 AND customer_id = "
                 "(SELECT id FROM velinde.customer WHERE chat_name = '李四')");
  // Reading must not wait behind the blocked edit: this change is to another customer and arrives
  // while the edit is still held.
  EXPECT_TRUE(QTest::qWaitFor([&] { return local(*a, "李四", 3) == "管理员改的"; }, kWait));
  QElapsedTimer closing;
  closing.start();
  // Closed with the edit still waiting and the lock still held. The edit stays in agent_a's cache,
  // and the store opened after the COMMIT sends it from there.
  a.reset();
  EXPECT_LT(closing.elapsed(), 1500) << "closing waits for no lock";
  b->run("COMMIT");
  auto again = open("agent_a");
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "被锁住时写的"; }, kWait)) << serverValue("张三", 2);
}

TEST_F(TeamSyncTest, AServerThatStopsAnsweringIsGivenUpTheWaitIsSaidAndClosingIsQuick)
{
  TeamSync::Options o = options("agent_a");
  // Short limits to keep the test quick. The notice is due after one second and the connection is
  // given up after two, so the notice can come while the store still waits for an answer.
  o.answerLimit = std::chrono::milliseconds(2000);
  o.waitingTooLong = std::chrono::milliseconds(1000);
  auto a = open(o);
  // The panel's backend stops in its tracks: the connection stands, and
  // nothing answers on it, as behind a network that went dead.
  const QString pid = cluster
                          .superuserSql(
                              QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = 'agent_a' AND application_name = 'velinde'"),
                              QStringLiteral("velinde"))
                          .trimmed();
  ASSERT_FALSE(pid.isEmpty());
  // The cluster runs on this machine, so its backend can be signalled directly. SIGSTOP leaves the
  // socket open, and the store sees silence and not a closed connection.
  ASSERT_EQ(::kill(pid.toInt(), SIGSTOP), 0);
  write(*a, "张三", 2, "没有回音时写的");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        a->poll();
        return has(*a, RowsNotice::Kind::EditsWaitingLong);
      },
      kWait));
  // Given up, the panel connects again and sends the edit on a new backend.
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "没有回音时写的"; }, kWait)) << serverValue("张三", 2);
  ::kill(pid.toInt(), SIGCONT);
  // The stopped backend runs the edit it was given too, late: once is all it counts.
  QTest::qWait(500);
  // The history keeps values that were replaced. Had the late run been counted as a second edit,
  // it would have replaced the first, and this value would be found here.
  EXPECT_EQ(server()->exec("SELECT count(*) FROM velinde.history WHERE value = '没有回音时写的'").text(0, 0), "0");

  ASSERT_EQ(::kill(cluster
                       .superuserSql(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = 'agent_a' "
                                                    "AND application_name = 'velinde'"),
                                     QStringLiteral("velinde"))
                       .trimmed()
                       .toInt(),
                   SIGSTOP),
            0);
  write(*a, "张三", 2, "关闭前写的");
  // Time for the edit to go out, so that the store is closed while it waits for an answer that
  // will not come.
  QTest::qWait(300);
  QElapsedTimer closing;
  closing.start();
  a.reset();
  EXPECT_LT(closing.elapsed(), 1500);
  cluster.superuserSql(QStringLiteral("SELECT 1")); // the cluster still serves others
  // A stopped process does not act on a request to end, so the backends are set running again
  // before the cluster is shut down.
  for (const QString &p :
       cluster.superuserSql(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = 'agent_a'"), QStringLiteral("velinde"))
           .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    ::kill(p.toInt(), SIGCONT);
}

TEST_F(TeamSyncTest, AnEditSentAgainAfterACrashLeavesAColleaguesLaterValue)
{
  const TeamSync::Options o = options("agent_a");
  // Declared outside the block because the journal entry written by hand below needs the key after
  // the store is gone.
  CustomerRows::Key key = 0;
  {
    auto a = open(o);
    write(*a, "张三", 2, "A 的");
    key = a->find("张三");
    // The journal must be empty before the store closes. Otherwise the next opening would find the
    // real entry beside the one made by hand.
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "A 的" && a->report().pending == 0; }, kWait));
  }
  // Read before B writes, while the row still carries the id and base version of A's edit. The
  // journal entry below needs exactly these to pass for the same edit sent again.
  const PgResult sent = server()->exec("SELECT edit_id::text, base_version FROM velinde.cell WHERE position = 2 AND customer_id = "
                                       "(SELECT id FROM velinde.customer WHERE chat_name = '张三')");
  {
    auto b = open("agent_b");
    write(*b, "张三", 2, "B 后来写的");
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "B 后来写的"; }, kWait));
  }
  // The panel was killed after the server committed, before the journal let go.
  {
    TeamCache cache(o.cachePath);
    cache.transaction([&] {
      cache.journal(TeamCache::JournalEntry{0, key, 2, QStringLiteral("A 的"), sent.number(0, 1), sent.text(0, 0), 1});
    });
  }
  auto a = open(o);
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->report().pending == 0; }, kWait));
  // The check is that something does not happen, so a late write gets a moment to show itself.
  QTest::qWait(300);
  EXPECT_EQ(serverValue("张三", 2), "B 后来写的");
  // If the repeated edit had been applied, B's value would have been replaced and would stand in
  // the history.
  EXPECT_EQ(server()->exec("SELECT count(*) FROM velinde.history WHERE value = 'B 后来写的'").text(0, 0), "0")
      << "the colleague's value was never replaced";
  EXPECT_TRUE(QTest::qWaitFor([&] { return local(*a, "张三", 2) == "B 后来写的"; }, kWait)) << local(*a, "张三", 2).toStdString();
}

TEST_F(TeamSyncTest, NotificationsFromAnyoneCostAFewReadsASecond)
{
  auto a = open("agent_a");
  // Lets the reads that belong to opening finish before the count is taken.
  QTest::qWait(500);
  auto b = as("agent_b");
  const QString channel = b->exec("SELECT channel FROM velinde.team").text(0, 0);
  auto u = as("agent_u");
  // agent_u asks with the channel's right name and still gets no row, because the other team's row
  // is hidden from it.
  EXPECT_EQ(u->exec("SELECT count(*) FROM velinde.team WHERE channel = $1", {channel}).text(0, 0), "0")
      << "another team cannot name the channel";
  const qint64 before = a->syncCounts().reads;
  QElapsedTimer flooding;
  flooding.start();
  while (flooding.elapsed() < 3000) {
    // Each payload is different, because PostgreSQL folds equal notifications of one transaction
    // into one. Every round thus brings 200 to the listening store.
    b->exec("SELECT pg_notify($1, g::text) FROM generate_series(1, 200) g", {channel});
    // The channel of the scheme before, by another team: nothing listens there.
    u->exec("SELECT pg_notify('velinde_' || ids.id, g::text) FROM generate_series(1, 50) g, (SELECT 1 AS id UNION SELECT 2) ids");
  }
  QTest::qWait(500);
  const qint64 reads = a->syncCounts().reads - before;
  // At least one read shows that the notifications are heard. One per 150 ms over 3.5 seconds is
  // about 23, so the limit of 35 leaves room for a slow machine.
  EXPECT_GE(reads, 1);
  EXPECT_LE(reads, 35) << "3.5 s at one read per 150 ms at most";
  // An edit still arrives as fast as ever.
  write(*a, "张三", 2, "洪水之后");
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "洪水之后"; }, kWait));
}

TEST_F(TeamSyncTest, AnOpenTransactionElsewhereHoldsNoReadBack)
{
  auto a = open("agent_a");
  auto b = open("agent_b");
  // Another team's agent holds a transaction id the whole time.
  auto u = as("agent_u");
  u->run("BEGIN");
  // A transaction gets an id only when it needs one, and this call asks for it. From here on an
  // older unfinished transaction exists beside all of a's edits.
  u->exec("SELECT pg_current_xact_id()");
  const qint64 before = b->syncCounts().cellsRead;
  for (int i = 1; i <= 20; ++i) {
    const QString value = QStringLiteral("第%1次").arg(i);
    write(*a, "张三", 2, value);
    // Each value is awaited before the next is written, so b has to read the cell 20 times and
    // cannot skip a value. The limit of 25 below leaves five over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return local(*b, "张三", 2) == value; }, kWait)) << i;
  }
  EXPECT_LE(b->syncCounts().cellsRead - before, 25) << "each read fetches what changed, not everything since the open transaction";
  u->run("ROLLBACK");
}

TEST_F(TeamSyncTest, EditsKeptUnderAnotherSpellingOfTheAddressAreSentAndOtherTeamsCopiesAreCounted)
{
  TeamSync::Options before = options("agent_a");
  before.cachePath = dir.filePath("team-before.sqlite");
  TeamSync::Options other = options("agent_u");
  other.cachePath = dir.filePath("team-other.sqlite");
  // Opened once while the server runs, only to fill the two caches. Without the rows in them,
  // write() could not find the customers once the cluster is stopped.
  open(before).reset();
  open(other).reset();
  cluster.stop();
  {
    // Constructed directly, because open() waits for Online. Both stores close at the end of the
    // block and leave one unsent edit in each file.
    auto a = std::make_unique<TeamRows>(before);
    write(*a, "张三", 2, "旧地址下写的");
    auto u = std::make_unique<TeamRows>(other);
    write(*u, "王五", 2, "别的团队的");
  }
  cluster.start();
  TeamSync::Options after = options("agent_a");
  // The same server in other words. The new cache starts empty, so the edit can come only from the
  // file left beside it in the folder.
  after.uri.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
  ASSERT_NE(after.uri, before.uri);
  after.cachePath = dir.filePath("team-after.sqlite");
  auto a = open(after);
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "旧地址下写的"; }, kWait)) << serverValue("张三", 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(before.cachePath); }, kWait)) << "the old copy is taken in";
  // The one edit left in team u's copy is counted for the user but not sent. Signed in as agent_a,
  // this store has no business with that team's rows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return detailOf(*a, RowsNotice::Kind::EditsElsewhere) == "1"; }, kWait));
  EXPECT_EQ(serverValue("王五", 2), "老客户") << "another team's edit goes only to its own team";
}

TEST_F(TeamSyncTest, ADamagedCacheIsSaidKeptAsideAndRebuiltFromTheServer)
{
  struct Case
  {
    const char *name;
    std::function<void(const QString &path)> damage;
  };
  const Case cases[] = {
      {"cut short",
       [](const QString &path) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // The header at the start stays whole and the later pages are gone, so the file still
         // looks like a database.
         ASSERT_TRUE(f.resize(f.size() / 2));
       }},
      {"overwritten from the start",
       [](const QString &path) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // The first 4096 bytes include SQLite's header, so this file is no longer recognised as a
         // database at all.
         f.write(QByteArray(4096, 'x'));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TeamSync::Options o = options("agent_a");
    // Each case starts from a cache newly filled from the server, not from the one rebuilt in the
    // case before.
    QFile::remove(o.cachePath);
    open(o).reset();
    // Done while no store has the file open. An assertion that fails inside leaves only the
    // lambda.
    c.damage(o.cachePath);
    auto a = open(o);
    const QString detail = detailOf(*a, RowsNotice::Kind::CacheDamaged);
    // The first line of the detail is the path of the file put aside, in the platform's own form,
    // so it is turned back before Qt looks for it.
    const QString kept = detail.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(kept.contains(QStringLiteral(".damaged-"))) << detail.toStdString();
    EXPECT_TRUE(QFile::exists(QDir::fromNativeSeparators(kept)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->find("李四") != 0; }, kWait)) << "the rows come back from the server";
    write(*a, "李四", 2, QStringLiteral("修好后写的 %1").arg(c.name));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return serverValue("李四", 2) == QStringLiteral("修好后写的 %1").arg(c.name).toStdString(); }, kWait));
    a.reset();
    QFile::remove(QDir::fromNativeSeparators(kept));
  }
}

TEST_F(TeamSyncTest, TheEditsWaitingInADamagedCacheAreReadBackWhereTheyCanBe)
{
  const TeamSync::Options o = options("agent_a");
  open(o).reset();
  cluster.stop();
  {
    auto a = std::make_unique<TeamRows>(o);
    write(*a, "张三", 2, "损坏前写的");
  }
  // The values' table is damaged; the journal is not.
  {
    // Opened and closed without a change. When the last connection closes, SQLite moves what is in
    // the -wal file into the main file, which is the one damaged below.
    TeamCache cache(o.cachePath);
  }
  int root = 0;
  {
    const QString out = QString::fromUtf8(testutil::runPythonCode(
        QStringLiteral("import sqlite3, sys\n"
                       "c = sqlite3.connect(sys.argv[1])\n"
                       "print(c.execute(\"SELECT rootpage FROM sqlite_master WHERE name = 'cell'\").fetchone()[0])\n"),
        {o.cachePath}));
    // The number of the page where the table cell begins, as SQLite's own catalogue gives it.
    root = out.trimmed().toInt();
  }
  // Page 1 holds the header and the catalogue, so damage there would take the journal with it. A
  // result of 0 would mean that no number was printed.
  ASSERT_GT(root, 1);
  {
    QFile f(o.cachePath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Pages count from 1 and are taken to be 4096 bytes, SQLite's default: page 5 would start at 4
    // * 4096 = 16384.
    ASSERT_TRUE(f.seek(static_cast<qint64>(root - 1) * 4096));
    f.write(QByteArray(4096, '\x7f'));
  }
  cluster.start();
  auto a = open(o);
  // The second line of the detail is the number of waiting edits saved from the damaged file.
  EXPECT_EQ(detailOf(*a, RowsNotice::Kind::CacheDamaged).section(QLatin1Char('\n'), 1, 1), "1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "损坏前写的"; }, kWait)) << serverValue("张三", 2);
}

TEST_F(TeamSyncTest, ADeletedCustomerLeavesEveryPanelAndItsWaitingEditIsRefusedByName)
{
  auto a = open("agent_a");
  auto b = open("agent_b");
  // A's edit waits on a server that takes none from it, while the customer goes.
  cluster.superuserSql(QStringLiteral("ALTER ROLE agent_a SET default_transaction_read_only = on"));
  disconnect("agent_a");
  write(*a, "张三", 2, "删除前写的");
  // The edit must be known to be waiting before the customer is deleted; otherwise it might reach
  // the server first and nothing would be refused.
  ASSERT_TRUE(QTest::qWaitFor([&] { return has(*a, RowsNotice::Kind::ServerNotTaking); }, kWait));
  server()->exec("DELETE FROM velinde.customer WHERE chat_name = '张三'");
  EXPECT_TRUE(QTest::qWaitFor([&] { return b->find("张三") == 0; }, kWait)) << "the deletion reaches the other panel";
  cluster.superuserSql(QStringLiteral("ALTER ROLE agent_a RESET default_transaction_read_only"));
  disconnect("agent_a");
  // With a writable session the edit is sent at last, and the server has no customer for it. It
  // must end up refused and not be tried for ever.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->refusedEdits().size() == 1; }, kWait));
  const RefusedEdit edit = a->refusedEdits().constFirst();
  // The name is still given although the customer is gone from the server, so the user can tell
  // whose note it was.
  EXPECT_EQ(edit.customer, "张三");
  EXPECT_EQ(edit.value, "删除前写的");
  EXPECT_TRUE(edit.reason.contains(QStringLiteral("删除")));
  EXPECT_EQ(a->find("张三"), 0);

  // Made again under the same name: another customer, whose edits all count.
  server()->exec("INSERT INTO velinde.customer (team_id, chat_name) SELECT id, '张三' FROM velinde.team WHERE name = 't'");
  // The new row has a new id. Both panels have to find it although they have just dropped a
  // customer of the same name.
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->find("张三") != 0 && b->find("张三") != 0; }, kWait));
  write(*a, "张三", 2, "重新建的");
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "重新建的"; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([&] { return local(*b, "张三", 2) == "重新建的"; }, kWait));
}

TEST_F(TeamSyncTest, ANameThatSaysNothingIsRefusedAndOneDifferingOnlyByBlanksOrCompositionIsTheSameCustomer)
{
  // Plain SQL, so it is the server that refuses these names and not a check in the panel.
  auto agent = as("agent_a");
  const QString team = agent->exec("SELECT id FROM velinde.team").text(0, 0);
  struct Case
  {
    QString name;
    const char *code;
  };
  // 23514 is a failed check and 23505 a duplicate. A name of blanks alone, the wide blank U+3000
  // included, counts as empty, while blanks after 张三 make it the same name as the customer already
  // there.
  const Case cases[] = {{QString(), "23514"},
                        {QStringLiteral(" \u3000\t"), "23514"},
                        {QStringLiteral("张三 "), "23505"},
                        {QStringLiteral("张三\u3000"), "23505"},
                        {QString(1001, QLatin1Char('x')), "23514"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    try {
      agent->exec("INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2)", {team, c.name});
      ADD_FAILURE() << "taken";
    } catch (const PgError &e) {
      EXPECT_EQ(e.sqlState(), c.code);
    }
  }
  // é composed and decomposed.
  agent->exec("INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2)", {team, QStringLiteral("Ren\u00e9")});
  // Both spellings look the same, but one is the single character U+00E9 and the other an e
  // followed by the accent U+0301. The first insert is taken, so the second must fail as its twin.
  EXPECT_THROW(agent->exec("INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2)", {team, QStringLiteral("Rene\u0301")}),
               PgError);

  // A panel that adds "张三 " finds 张三.
  auto a = open("agent_a");
  const CustomerRows::Key added = a->add(QStringLiteral("张三 "));
  write(*a, "张三 ", 2, "空格也是张三");
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverValue("张三", 2) == "空格也是张三"; }, kWait)) << serverValue("张三", 2);
  // The pattern matches the name with and without the blank, so a second customer of either
  // spelling would make this 2.
  EXPECT_EQ(server()->exec("SELECT count(*) FROM velinde.customer WHERE chat_name LIKE '张三%'").text(0, 0), "1");
  // The spelling with the blank was only local. Once the server has answered, the customer goes by
  // the name the server holds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->find("张三 ") == 0 && a->find("张三") != 0; }, kWait));
  Q_UNUSED(added)
}

TEST_F(TeamSyncTest, VersionsAreCountedPerTeamAndOneTeamsWritesMoveNoOtherTeamsCount)
{
  const auto count = [&](const char *team) {
    return server()->exec("SELECT change_seq FROM velinde.team WHERE name = $1", {QString::fromLatin1(team)}).number(0, 0);
  };
  const qint64 t = count("t");
  auto u = open("agent_u");
  write(*u, "王五", 2, "u 的改动");
  // The edit must be on the server before t is counted again, or an unchanged count would prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return serverValue("王五", 2) == "u 的改动"; }, kWait));
  EXPECT_EQ(count("t"), t);
  auto agent = as("agent_u");
  EXPECT_EQ(agent->exec("SELECT count(*) FROM velinde.team").text(0, 0), "1") << "only its own team's counter";
  EXPECT_EQ(agent->exec("SELECT count(*) FROM velinde.removed").text(0, 0), "0");
}

TEST_F(TeamSyncTest, AnAgentHoldingTheOldSchemaLockStopsNoUpgrade)
{
  auto agent = as("agent_a");
  // A session lock taken outside any transaction, so it lasts until this connection closes and the
  // ROLLBACK below does not release it. Any agent can take it, so setting up the schema must not
  // wait for it.
  agent->exec("SELECT pg_advisory_lock(hashtext('velinde schema'))");
  agent->run("BEGIN");
  // The read leaves a shared lock on velinde.meta for as long as the transaction is open.
  agent->exec("SELECT count(*) FROM velinde.meta");
  QElapsedTimer took;
  took.start();
  teamschema::initialize(*server());
  EXPECT_LT(took.elapsed(), 5000);
  agent->run("ROLLBACK");
}

// Starts from a bare cluster without a schema, because each test installs version 1 itself and
// upgrades from there.
class TeamUpgradeTest : public ::testing::Test
{
protected:
  PgCluster cluster;
};

TEST_F(TeamUpgradeTest, AVersionOneTeamIsUpgradedWithItsValuesAndTwinNamesStopItUntilRenamed)
{
  auto admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
  teamschema::initialize(*admin, 1);
  // The rows are put in by plain SQL in the shape of version 1, which takes 张三 with and without a
  // trailing blank as two names. Only the one without gets a value, so it can be recognised after
  // the upgrade.
  admin->run("INSERT INTO velinde.team (name) VALUES ('t');"
             "INSERT INTO velinde.label (team_id, position, text) SELECT id, p, l FROM velinde.team, "
             "(VALUES (1, '微信'), (2, '备注')) labels (p, l);"
             "INSERT INTO velinde.customer (team_id, chat_name) SELECT id, n FROM velinde.team, (VALUES ('张三'), ('张三 ')) names (n);"
             "INSERT INTO velinde.cell (customer_id, position, value) SELECT id, 2, '旧的' FROM velinde.customer WHERE chat_name = '张三'");
  try {
    teamschema::initialize(*admin);
    ADD_FAILURE() << "upgraded with twin names";
  } catch (const PgError &e) {
    // The message has to give both names, so that the administrator knows which customers to
    // rename.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("张三 / 张三 "))) << e.what();
  }
  EXPECT_EQ(teamschema::installedVersion(*admin), 1) << "nothing changed";
  admin->run("UPDATE velinde.customer SET chat_name = '张三二' WHERE chat_name = '张三 '");
  teamschema::initialize(*admin);
  EXPECT_EQ(teamschema::installedVersion(*admin), teamschema::kVersion);
  // Were the count lower than a version already given, a later change could get a number that a
  // cache takes for one it has already seen.
  const PgResult counts = admin->exec("SELECT t.change_seq >= (SELECT max(version) FROM velinde.cell) FROM velinde.team t");
  EXPECT_EQ(counts.text(0, 0), "t") << "the team's count goes on above every version given before";
  teamadmin::addAgent(*admin, QStringLiteral("agent_a"), QStringLiteral("pw"), QStringLiteral("t"));
  QTemporaryDir dir;
  TeamSync::Options o;
  o.uri = cluster.uri(QStringLiteral("agent_a"));
  o.password = QStringLiteral("pw");
  o.cachePath = dir.filePath(QStringLiteral("team-a.sqlite"));
  TeamRows rows(o);
  // An agent's store reads the upgraded team like a new one: both labels, and the value written
  // under version 1.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rows.labels().size() == 2 && rows.find("张三") != 0 && rows.values(rows.find("张三")).value(1) == "旧的"; }, kWait));
}

TEST_F(TeamUpgradeTest, AnUpgradeThatMeetsAnAgentsOpenTransactionStopsWithinSecondsAndSaysSo)
{
  auto admin = std::make_unique<PgConnection>(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
  teamschema::initialize(*admin, 1);
  cluster.superuserSql(QStringLiteral("CREATE ROLE idler LOGIN PASSWORD 'pw' IN ROLE velinde_agent;"
                                      "GRANT USAGE ON SCHEMA velinde TO velinde_agent; GRANT SELECT ON velinde.cell TO velinde_agent"),
                       QStringLiteral("velinde"));
  PgConnection idler(cluster.uri(QStringLiteral("idler")), QStringLiteral("pw"));
  idler.run("BEGIN");
  // Even a plain read keeps a shared lock on the table until its transaction ends, and altering
  // the table needs an exclusive one.
  idler.exec("SELECT count(*) FROM velinde.cell");
  QElapsedTimer took;
  took.start();
  try {
    teamschema::initialize(*admin);
    ADD_FAILURE() << "upgraded past an open transaction";
  } catch (const PgError &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("another session holds"))) << e.what();
  }
  // Bounds the whole attempt: it has to give up on the lock and report it, not wait until the
  // other session is done.
  EXPECT_LT(took.elapsed(), 20000);
  EXPECT_EQ(teamschema::installedVersion(*admin), 1);
  idler.run("ROLLBACK");
  // The same call succeeds once the transaction is over, so the failed attempt left nothing behind
  // that stands in its way.
  teamschema::initialize(*admin);
  EXPECT_EQ(teamschema::installedVersion(*admin), teamschema::kVersion);
}

} // namespace
