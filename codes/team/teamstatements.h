#pragma once

// Every statement the program sends to a team's server, by name, each once:
// the values always go as parameters ($1, $2, …), never into the text.
// Role names cannot be parameters of CREATE ROLE and its kin: those texts
// take the name already quoted (PgConnection::quoteIdentifier) for %1.
namespace teamsql {

// The schema's own records; the schema itself (tables, triggers, rights) is in teamschema.cpp.

// Whether the database holds the schema at all.
inline constexpr const char kSchemaPresent[] = "SELECT to_regclass('velinde.meta') IS NOT NULL";
// The version of the schema in the database.
inline constexpr const char kSchemaVersion[] = "SELECT value FROM velinde.meta WHERE key = 'schema_version'";
// What names the database whatever address reaches it.
inline constexpr const char kDatabaseId[] = "SELECT value FROM velinde.meta WHERE key = 'database_id'";
// Two administrators making the schema at once wait for each other (before there is a table to lock).
inline constexpr const char kLockNewSchema[] = "SELECT pg_advisory_xact_lock(hashtext('velinde schema'))";
// Whether a role exists: $1 its name.
inline constexpr const char kRoleExists[] = "SELECT 1 FROM pg_roles WHERE rolname = $1";
// The first version recorded: $1.
inline constexpr const char kRecordFirstVersion[] = "INSERT INTO velinde.meta (key, value) VALUES ('schema_version', $1)";
// A later version recorded: $1.
inline constexpr const char kRecordVersion[] = "UPDATE velinde.meta SET value = $1 WHERE key = 'schema_version'";
// Customers of one team whose names the name key takes for one (before the key exists).
inline constexpr const char kTwinNames[] = "SELECT t.name, string_agg(c.chat_name, ' / ' ORDER BY c.id) FROM velinde.customer c JOIN "
                                           "velinde.team t ON t.id = c.team_id GROUP BY t.name, c.team_id, normalize(rtrim(c.chat_name, E' "
                                           "\\t\\u3000'), NFC) HAVING count(*) > 1 LIMIT 20";
// Only the owner may lock the schema's tables this way; agents cannot hold it.
inline constexpr const char kLockSchema[] = "LOCK TABLE velinde.meta IN EXCLUSIVE MODE";
// An upgrade waits this long at most for a table an open transaction holds.
inline constexpr const char kBoundUpgradeWaits[] = "SET LOCAL lock_timeout = '10s'";
// The role every agent's login is a member of.
inline constexpr const char kCreateAgentRole[] = "CREATE ROLE %1 NOLOGIN";

// Teams and their members.

// The notification channel of team $1.
inline constexpr const char kTeamChannel[] = "SELECT channel FROM velinde.team WHERE id = $1";
// The team named $1.
inline constexpr const char kTeamByName[] = "SELECT id FROM velinde.team WHERE name = $1";
// The teams the login sees.
inline constexpr const char kTeamsSeen[] = "SELECT id, name FROM velinde.team ORDER BY name";
// Team $1, made if it does not exist.
inline constexpr const char kAddTeam[] = "INSERT INTO velinde.team (name) VALUES ($1) ON CONFLICT (name) DO NOTHING";
// Login $2 made a member of team $1.
inline constexpr const char kAddMember[] = "INSERT INTO velinde.member (team_id, role_name) VALUES ($1, $2) ON CONFLICT DO NOTHING";
// Whether role $1 is a superuser, and whether it is a member of role $2.
inline constexpr const char kRoleKind[] = "SELECT r.rolsuper, pg_has_role(r.rolname, $2, 'MEMBER') FROM pg_roles r WHERE r.rolname = $1";
// An agent's login, %2 its password's verifier quoted as a literal.
inline constexpr const char kCreateLogin[] = "CREATE ROLE %1 LOGIN PASSWORD %2";
inline constexpr const char kSetPassword[] = "ALTER ROLE %1 PASSWORD %2";
// An agent's bounds: its connections, and its sessions' defaults.
inline constexpr const char kLimitConnections[] = "ALTER ROLE %1 CONNECTION LIMIT %2";
inline constexpr const char kBoundStatements[] = "ALTER ROLE %1 SET statement_timeout = '30s'";
inline constexpr const char kBoundIdleTransactions[] = "ALTER ROLE %1 SET idle_in_transaction_session_timeout = '60s'";
inline constexpr const char kGrantAgentRole[] = "GRANT %1 TO %2";

// A team's rows.

// The labels of team $1, by position.
inline constexpr const char kLabels[] = "SELECT position, text FROM velinde.label WHERE team_id = $1 ORDER BY position";

// The import of a workbook, through temporary tables of this session.

// Label $3 at position $2 of team $1.
inline constexpr const char kSetLabel[] = "INSERT INTO velinde.label (team_id, position, text) VALUES ($1, $2, $3) ON CONFLICT (team_id, "
                                          "position) DO UPDATE SET text = EXCLUDED.text, written_xid = pg_current_xact_id() WHERE "
                                          "velinde.label.text IS DISTINCT FROM EXCLUDED.text";
// The labels of team $1 after position $2.
inline constexpr const char kDropLabelsAfter[] = "DELETE FROM velinde.label WHERE team_id = $1 AND position > $2";
// The workbook's rows into the import's tables.
inline constexpr const char kCopyImportCustomers[] = "COPY import_customer FROM STDIN";
inline constexpr const char kCopyImportCells[] = "COPY import_cell FROM STDIN";
// The workbook's customers new to team $1, in the workbook's order; names the name key takes for one
// are one, the upper row's.
inline constexpr const char kImportCustomers[] =
    "INSERT INTO velinde.customer (team_id, chat_name) SELECT $1::bigint, chat_name FROM (SELECT "
    "DISTINCT ON (velinde.name_key(chat_name)) chat_name, row FROM import_customer WHERE "
    "velinde.name_key(chat_name) <> '' ORDER BY velinde.name_key(chat_name), row) picked ORDER BY row"
    " ON CONFLICT (team_id, velinde.name_key(chat_name)) DO NOTHING";
// Each name of the workbook to its customer of team $1, once.
inline constexpr const char kImportIds[] = "CREATE TEMP TABLE import_id ON COMMIT DROP AS SELECT n.chat_name, c.id FROM (SELECT DISTINCT "
                                           "chat_name FROM import_customer) n JOIN velinde.customer c ON c.team_id = $1 AND "
                                           "velinde.name_key(c.chat_name) = velinde.name_key(n.chat_name)";
// The workbook's values by the name as written, the upper row's counting; the importer has seen what
// it replaces.
inline constexpr const char kImportCells[] =
    "INSERT INTO velinde.cell (customer_id, position, value, base_version) SELECT DISTINCT ON (n.id, "
    "i.position) n.id, i.position, i.value, 0 FROM import_cell i JOIN import_id n ON n.chat_name = "
    "i.chat_name ORDER BY n.id, i.position, i.row ON CONFLICT (customer_id, position) DO UPDATE SET "
    "value = EXCLUDED.value, base_version = velinde.cell.version WHERE velinde.cell.value IS DISTINCT"
    " FROM EXCLUDED.value";
// The workbook's rows, as read.
inline constexpr const char kImportTables[] =
    "CREATE TEMP TABLE import_customer (row int, chat_name text) ON COMMIT DROP; CREATE TEMP TABLE "
    "import_cell (row int, chat_name text, position int, value text) ON COMMIT DROP";

// The export of a team as a workbook, in one snapshot.

// The customers of team $1, in the team's order.
inline constexpr const char kExportCustomers[] = "SELECT id, chat_name FROM velinde.customer WHERE team_id = $1 ORDER BY id";
// The values of team $1.
inline constexpr const char kExportCells[] = "SELECT customer_id, position, value FROM velinde.cell WHERE team_id = $1";

// A customer's history, for --team-history.

// The customers named $1 in every team the login sees.
inline constexpr const char kCustomersNamed[] =
    "SELECT c.id, t.name, c.team_id FROM velinde.customer c JOIN velinde.team t ON t.id = c.team_id "
    "WHERE c.chat_name = $1 ORDER BY t.name";
// The customer named $1 in team $2.
inline constexpr const char kCustomerNamedInTeam[] =
    "SELECT c.id, t.name, c.team_id FROM velinde.customer c JOIN velinde.team t ON t.id = c.team_id "
    "WHERE c.chat_name = $1 AND t.name = $2";
// The values of customer $1 now, with their labels, writers and times.
inline constexpr const char kValuesNow[] =
    "SELECT coalesce(l.text, '#' || v.position), v.value, v.writer, to_char(v.written_at, 'YYYY-MM-DD"
    " HH24:MI:SS TZH') FROM velinde.cell v LEFT JOIN velinde.label l ON l.team_id = v.team_id AND "
    "l.position = v.position WHERE v.customer_id = $1 ORDER BY v.position";
// Every value of customer $1 replaced, newest first.
inline constexpr const char kValuesReplaced[] =
    "SELECT coalesce(l.text, '#' || h.position), h.value, h.writer, to_char(h.written_at, 'YYYY-MM-DD"
    " HH24:MI:SS TZH'), h.replaced_by, to_char(h.replaced_at, 'YYYY-MM-DD HH24:MI:SS TZH'), h.unseen "
    "FROM velinde.history h LEFT JOIN velinde.label l ON l.team_id = h.team_id AND l.position = "
    "h.position WHERE h.customer_id = $1 ORDER BY h.replaced_at DESC, h.id DESC";

// The panel's sync: adding, renaming and writing, and reading what changed.

// Customer $2 added to team $1, unless the team has it under its name key already.
inline constexpr const char kAddCustomer[] = "INSERT INTO velinde.customer (team_id, chat_name) VALUES ($1, $2) ON CONFLICT (team_id, "
                                             "velinde.name_key(chat_name)) DO NOTHING RETURNING id, chat_name";
// The customer of team $1 whose name key is that of $2.
inline constexpr const char kCustomerByNameKey[] =
    "SELECT id, chat_name FROM velinde.customer WHERE team_id = $1 AND velinde.name_key(chat_name) = "
    "velinde.name_key($2)";
// Customer $1 renamed $2 by edit $3; no row when the edit was applied before.
inline constexpr const char kRename[] = "UPDATE velinde.customer SET chat_name = $2, edit_id = $3 WHERE id = $1 RETURNING version";
// Whether customer $1 is on the server.
inline constexpr const char kCustomerExists[] = "SELECT 1 FROM velinde.customer WHERE id = $1";
// The name of customer $1.
inline constexpr const char kCustomerName[] = "SELECT chat_name FROM velinde.customer WHERE id = $1";
// Value $3 of customer $1 at position $2, replacing version $4 as its writer saw it, by edit $5; no
// row when the server holds the value or took the edit before.
inline constexpr const char kWriteValue[] =
    "INSERT INTO velinde.cell (customer_id, position, value, base_version, edit_id) VALUES ($1, $2, "
    "$3, $4, $5) ON CONFLICT (customer_id, position) DO UPDATE SET value = EXCLUDED.value, "
    "base_version = EXCLUDED.base_version, edit_id = EXCLUDED.edit_id RETURNING version";
// The value of customer $1 at position $2, and whether edit $3 wrote it.
inline constexpr const char kValueAndWhetherEdit[] =
    "SELECT value, version, coalesce(edit_id = $3::uuid, false) FROM velinde.cell WHERE customer_id ="
    " $1 AND position = $2";
// The value of customer $1 at position $2.
inline constexpr const char kValue[] = "SELECT value, version FROM velinde.cell WHERE customer_id = $1 AND position = $2";
// Where team $1's counter stands, and the last change of its labels, customers and removals.
inline constexpr const char kChangeHead[] = "SELECT t.change_seq, t.labels_change, coalesce((SELECT max(c.version) FROM velinde.customer c "
                                            "WHERE c.team_id = t.id), 0), coalesce((SELECT max(r.version) FROM velinde.removed r WHERE "
                                            "r.team_id = t.id), 0) FROM velinde.team t WHERE t.id = $1";
// The next page of a large read.
inline constexpr const char kNextPage[] = "FETCH 5000 FROM pages";
// The panel's own bounds on its connection, whatever the login's defaults: a statement or a lock that
// waits longer gives up, and the edit is sent again later; a transaction of the panel's is never left
// open.
inline constexpr const char kSessionBounds[] =
    "SET statement_timeout = '20s'; SET lock_timeout = '5s'; SET idle_in_transaction_session_timeout "
    "= '60s'";
// LISTEN on the team's channel, quoted for %1.
inline constexpr const char kListen[] = "LISTEN %1";
// What changed in team $1 after change $2, by kind: removals, customers, values. A read of a few
// changes adds kFewOnly; a large one pages through them with kPaged.
inline constexpr const char kRemovedSince[] =
    "SELECT customer_id, position FROM velinde.removed WHERE team_id = $1 AND version > $2::bigint "
    "ORDER BY version";
inline constexpr const char kCustomersSince[] =
    "SELECT id, chat_name FROM velinde.customer WHERE team_id = $1 AND version > $2::bigint ORDER BY "
    "id";
inline constexpr const char kValuesSince[] = "SELECT customer_id, position, value, version, base_version, writer FROM velinde.cell WHERE "
                                             "team_id = $1 AND version > $2::bigint";
// One more than a page: a read that finds as many is a large one.
inline constexpr const char kFewOnly[] = " LIMIT 5001";
inline constexpr const char kPaged[] = "DECLARE pages NO SCROLL CURSOR FOR ";
inline constexpr const char kClosePages[] = "CLOSE pages";

} // namespace teamsql
