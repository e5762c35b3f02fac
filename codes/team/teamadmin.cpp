#include "codes/team/teamadmin.h"

#include "codes/rows/customerrows.h"
#include "codes/support/atomicfile.h"
#include "codes/support/terminaltext.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamstatements.h"
#include "codes/team/teamworkbook.h"
#include "codes/xlsxCaoZuo.h"

#include <QFileInfo>
#include <QTextStream>
#include <QVector>
#include <map>

namespace teamadmin {

namespace {

// Runs `work` in one transaction: everything or nothing.
template <typename Work> auto inTransaction(PgConnection &db, Work &&work)
{
  decltype(work()) result{};
  db.transaction([&] { result = work(); });
  return result;
}

void requireName(const QString &what, const QString &name)
{
  if (name.trimmed().isEmpty())
    throw PgError(PgFailure::BadInput, QStringLiteral("give %1").arg(what).toStdString());
  PgConnection::checkValue(name);
}

} // namespace

qint64 teamId(PgConnection &db, const QString &name)
{
  if (!name.isEmpty()) {
    PgConnection::checkValue(name);
    const PgResult found = db.exec(teamsql::kTeamByName, {name});
    if (!found.rows())
      throw PgError(PgFailure::BadInput, QStringLiteral("there is no team “%1” that this login can see").arg(name).toStdString());
    return found.number(0, 0);
  }
  const PgResult teams = db.exec(teamsql::kTeamsSeen);
  if (teams.rows() == 1)
    return teams.number(0, 0);
  if (!teams.rows())
    throw PgError(PgFailure::NotAllowed, "this login is in no team");
  QStringList names;
  for (int i = 0; i < teams.rows(); ++i)
    names << teams.text(i, 1);
  throw PgError(
      PgFailure::BadInput,
      QStringLiteral("this login sees several teams (%1): name one with --team").arg(names.join(QStringLiteral(", "))).toStdString());
}

ImportResult importWorkbook(PgConnection &db, const QString &path, const QString &team)
{
  requireName(QStringLiteral("a team name (--team NAME)"), team);
  if (!QFileInfo(path).isFile())
    throw RowsError(QStringLiteral("there is no workbook at %1").arg(path).toStdString());
  // All of it is read before the server is touched.
  KeHuGuanLi workbook(path);
  if (!workbook.isReadable())
    throw RowsError(QStringLiteral("%1 cannot be read as a workbook: %2").arg(path, workbook.readError()).toStdString());
  QStringList labels = workbook.getLabel();
  QVector<QStringList> customers; // row, chat name
  QVector<QStringList> cells;     // row, chat name, position, value
  try {
    const std::map<std::pair<int, int>, QString> whole = teamworkbook::longValues(*workbook.wb);
    auto valueAt = [&](int row, int column, const QString &text) {
      const auto found = whole.find({row, column});
      return found == whole.end() ? text : found->second;
    };
    for (int c = 0; c < labels.size(); ++c)
      labels[c] = valueAt(1, c + 1, labels.at(c));
    for (int r = 2; r <= workbook.getRow(); ++r) {
      const std::vector<CellValue> row = workbook.ws->rowValues(r);
      const QString name = row.empty() ? QString() : valueAt(r, 1, row.front().text);
      if (name.isEmpty())
        continue; // no customer without a chat name
      customers.append({QString::number(r), name});
      for (int c = 1; c < static_cast<int>(row.size()) && c < labels.size(); ++c)
        cells.append({QString::number(r), name, QString::number(c + 1), valueAt(r, c + 1, row[c].text)});
    }
  } catch (const std::exception &e) {
    throw RowsError(QStringLiteral("%1 cannot be read as a workbook: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
  }
  for (const QString &label : labels)
    PgConnection::checkValue(label);

  return inTransaction(db, [&] {
    teamschema::requireCurrent(db);
    ImportResult result;
    db.exec(teamsql::kAddTeam, {team});
    const QString id = QString::number(teamId(db, team));
    for (int i = 0; i < labels.size(); ++i)
      db.exec(teamsql::kSetLabel, {id, QString::number(i + 1), labels.at(i)});
    db.exec(teamsql::kDropLabelsAfter, {id, QString::number(labels.size())});
    db.run(QString::fromLatin1(teamsql::kImportTables));
    db.copyIn(teamsql::kCopyImportCustomers, customers);
    db.copyIn(teamsql::kCopyImportCells, cells);
    result.customers = customers.size();
    // In the workbook's order, so that the team lists its customers as the
    // workbook did. Names that differ only by trailing blanks or by how
    // their characters are composed are one customer, the upper row's.
    result.added = db.exec(teamsql::kImportCustomers, {id}).affected();
    // Each name of the workbook to its customer, once; then the values by
    // the name as written. The importer has seen what it replaces: nothing
    // counts as overwritten unseen.
    db.exec(teamsql::kImportIds, {id});
    result.changed = db.exec(teamsql::kImportCells).affected();
    return result;
  });
}

ExportResult exportWorkbook(PgConnection &db, const QString &path, const QString &team)
{
  // One snapshot: a colleague's edit during the export is in it whole or not at all.
  QStringList labels;
  QVector<teamworkbook::Customer> customers;
  db.transaction(
      [&] {
        teamschema::requireCurrent(db);
        const QString id = QString::number(teamId(db, team));
        const PgResult l = db.exec(teamsql::kLabels, {id});
        for (int i = 0; i < l.rows(); ++i) {
          while (labels.size() < l.number(i, 0) - 1)
            labels << QString();
          labels << l.text(i, 1);
        }
        std::map<qint64, int> rowOf; // customer id -> index in customers
        const PgResult c = db.exec(teamsql::kExportCustomers, {id});
        for (int i = 0; i < c.rows(); ++i) {
          rowOf[c.number(i, 0)] = customers.size();
          customers.append({c.text(i, 1), {}});
        }
        const PgResult v = db.exec(teamsql::kExportCells, {id});
        for (int i = 0; i < v.rows(); ++i) {
          const auto found = rowOf.find(v.number(i, 0));
          if (found != rowOf.end())
            customers[found->second].values[static_cast<int>(v.number(i, 1))] = v.text(i, 2);
        }
      },
      "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");

  try {
    const teamworkbook::Written written = teamworkbook::write(labels, customers);
    replaceFileAtomically(path, written.bytes);
    return {customers.size(), written.tooLong};
  } catch (const std::exception &e) {
    throw RowsError(QStringLiteral("the workbook %1 could not be written: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
  }
}

void addAgent(PgConnection &db, const QString &login, const QString &password, const QString &team, int connectionLimit)
{
  requireName(QStringLiteral("the agent's login"), login);
  requireName(QStringLiteral("a team name (--team NAME)"), team);
  PgConnection::checkValue(password);
  if (connectionLimit < 1)
    throw PgError(PgFailure::BadInput, "an agent needs a connection limit of at least 1");
  inTransaction(db, [&] {
    teamschema::requireCurrent(db);
    const QString id = QString::number(teamId(db, team));
    const PgResult role = db.exec(teamsql::kRoleKind, {login, QString::fromLatin1(teamschema::kAgentRole)});
    // Role names and passwords cannot be parameters of CREATE ROLE: the name
    // goes in quoted as an identifier, the password only as its SCRAM
    // verifier, quoted as a literal.
    const QString quoted = db.quoteIdentifier(login);
    if (!role.rows()) {
      if (password.isEmpty())
        throw PgError(PgFailure::BadInput,
                      "the new agent needs a password: type it when asked, or give it as the first line of standard input");
      db.run(QString::fromLatin1(teamsql::kCreateLogin).arg(quoted, db.quoteLiteral(db.encryptPassword(password, login))));
    } else if (role.text(0, 0) == QLatin1String("t") || role.text(0, 1) != QLatin1String("t")) {
      throw PgError(PgFailure::NotAllowed,
                    QStringLiteral("the role “%1” exists and is not an agent's login; choose another login").arg(login).toStdString());
    } else if (!password.isEmpty()) {
      db.run(QString::fromLatin1(teamsql::kSetPassword).arg(quoted, db.quoteLiteral(db.encryptPassword(password, login))));
    }
    // Session defaults take effect at the agent's next connection.
    db.run(QString::fromLatin1(teamsql::kLimitConnections).arg(quoted).arg(connectionLimit));
    db.run(QString::fromLatin1(teamsql::kBoundStatements).arg(quoted));
    db.run(QString::fromLatin1(teamsql::kBoundIdleTransactions).arg(quoted));
    db.run(QString::fromLatin1(teamsql::kGrantAgentRole).arg(QString::fromLatin1(teamschema::kAgentRole), quoted));
    db.exec(teamsql::kAddMember, {id, login});
    return 0;
  });
}

int printHistory(PgConnection &db, const QString &chatName, const QString &team, QTextStream &out)
{
  requireName(QStringLiteral("the customer's chat name"), chatName);
  teamschema::requireCurrent(db);
  const PgResult customers = team.isEmpty() ? db.exec(teamsql::kCustomersNamed, {chatName})
                                            : db.exec(teamsql::kCustomerNamedInTeam, {chatName, team});
  // Agents write these texts with any client: each is printed as one line's
  // part, so that none can add a line or reach the terminal.
  const auto shown = [](const PgResult &r, int row, int column) { return escapedForTerminal(r.text(row, column)); };
  for (int i = 0; i < customers.rows(); ++i) {
    const QString id = customers.text(i, 0);
    out << QStringLiteral("%1 (team %2)\n").arg(escapedForTerminal(chatName), shown(customers, i, 1));
    const PgResult now = db.exec(teamsql::kValuesNow, {id});
    out << "  now:\n";
    for (int r = 0; r < now.rows(); ++r)
      out << QStringLiteral("    %1\t%2\t%3 at %4\n").arg(shown(now, r, 0), shown(now, r, 1), shown(now, r, 2), shown(now, r, 3));
    const PgResult past = db.exec(teamsql::kValuesReplaced, {id});
    out << "  replaced:\n";
    for (int r = 0; r < past.rows(); ++r)
      out << QStringLiteral("    %1\t%2\t%3 at %4, replaced by %5 at %6%7\n")
                 .arg(shown(past, r, 0), shown(past, r, 1), shown(past, r, 2), shown(past, r, 3), shown(past, r, 4), shown(past, r, 5),
                      past.text(r, 6) == QLatin1String("t") ? QStringLiteral(" (who replaced it had not seen it)") : QString());
  }
  return customers.rows();
}

} // namespace teamadmin
