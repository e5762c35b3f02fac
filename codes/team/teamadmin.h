#pragma once
#include <QString>
#include <QStringList>

class PgConnection;
class QTextStream;

// The administrator's work on a team's server: loading a workbook into a
// team, writing a team back out as a workbook, adding an agent's login, and
// reading a customer's history. Each throws PgError (the server) or
// RowsError (the workbook), and changes nothing on the server when it fails.
namespace teamadmin {

struct ImportResult
{
  qint64 customers = 0; // rows of the workbook taken in
  qint64 added = 0;     // customers new to the team
  qint64 changed = 0;   // values that were new or different
};

// Loads the active sheet of the workbook at `path` into team `team`, made if
// it does not exist: row 1 the labels, column A the chat names, and the whole
// values that an export had to keep on a sheet of their own. A customer
// already in the team is updated by chat name; the upper of two rows with one
// name counts. A file that is missing or cannot be read changes nothing.
ImportResult importWorkbook(PgConnection &db, const QString &path, const QString &team);
struct ExportResult
{
  qint64 customers = 0; // rows written
  int tooLong = 0;      // values too long for a cell, whole on the sheet teamworkbook::kLongValuesSheet
};

// Writes the rows of `team` (or, with none given, of the one team the login
// sees) as a workbook at `path` (see teamworkbook: every value a text cell,
// a value too long for a cell whole on a sheet of its own), replacing the file
// in one step.
ExportResult exportWorkbook(PgConnection &db, const QString &path, const QString &team);
// How many sessions an agent's login may hold at once unless told otherwise:
// the panels it runs (one connection each) and a client beside them, and no
// more, so that one agent cannot take the server's connection slots from all.
constexpr int kAgentConnectionLimit = 3;

// Creates `login` as an agent's own login role with `password`, or takes an
// agent that exists already (keeping its password when `password` is
// empty), and makes it a member of `team`. Either way the role gets at most
// `connectionLimit` sessions at once and, as its defaults for every session,
// statement_timeout 30s and idle_in_transaction_session_timeout 60s, so that
// a client left in a transaction or a runaway query holds no locks for long.
void addAgent(PgConnection &db, const QString &login, const QString &password, const QString &team,
              int connectionLimit = kAgentConnectionLimit);
// Prints the values of every customer named `chatName` (in `team`, or in
// every team the login sees) and every value they replaced, newest first, a
// value a line, its texts escaped (escapedForTerminal) so that a line break
// or an escape sequence in a value shows as such. Returns the number of
// customers found.
int printHistory(PgConnection &db, const QString &chatName, const QString &team, QTextStream &out);

// The id of team `name`, or of the one team the login sees when `name` is
// empty. Throws PgError when there is no such team, or several to choose from.
qint64 teamId(PgConnection &db, const QString &name);

} // namespace teamadmin
