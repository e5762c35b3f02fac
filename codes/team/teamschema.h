#pragma once
#include <QString>

class PgConnection;

// The team schema on the server: teams, their members and labels, customers
// per (team, chat name), one value per (customer, label) with its version,
// and the history of every value replaced. Row-level security lets an
// agent's own login see and change only its teams' rows.
namespace teamschema {

// The version this program writes and expects.
inline constexpr int kVersion = 2;
// The role every agent's login is a member of; it holds the agents' rights.
inline constexpr const char *kAgentRole = "velinde_agent";

// Creates the schema, or brings an older one up to this version, in one
// transaction; running it again changes nothing. Needs the database's
// owner, who may create roles. Throws PgError.
// `upTo` stops at an older version (to try an upgrade).
void initialize(PgConnection &db, int upTo = kVersion);
// The version of the schema in the database; 0 when there is none.
int installedVersion(PgConnection &db);
// Throws PgError(NoSchema) unless the database has this version's schema.
void requireCurrent(PgConnection &db);
// The notification channel of a team's changes: a name only the team's
// members can read, so that no one else can listen to it or flood it.
QString channelOf(PgConnection &db, qint64 teamId);
// What identifies the database the schema is in, whatever address reaches it.
QString databaseId(PgConnection &db);

} // namespace teamschema
