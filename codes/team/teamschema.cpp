/*
 * Creates and upgrades the team tables on a PostgreSQL server and answers questions about what is
 * installed there. The SQL scripts hold most of the rules: triggers stamp, number and announce
 * writes, and row policies limit a login to its own teams. An upgrade runs inside one transaction:
 * bound the waits, lock, read the installed version, make sure of the agents' role, run the steps
 * above that version, then grant the rights. requireCurrent() changes nothing and only checks that
 * schema and program match, which the lookups of the channel and the database id depend on.
 */
#include "codes/team/teamschema.h"

#include "codes/team/pgconnection.h"
#include "codes/team/teamstatements.h"

namespace teamschema {

namespace {

// Version 1. Triggers, not the program, stamp each value with its version,
// writer, time and transaction, keep the value it replaces in the history,
// and announce the change: they hold for any client, psql included.
const char *const kVersion1 = R"sql(
CREATE SCHEMA velinde;
REVOKE ALL ON SCHEMA velinde FROM PUBLIC;

CREATE TABLE velinde.meta (
  key text PRIMARY KEY,
  value text NOT NULL
);

CREATE TABLE velinde.team (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE CHECK (name <> '')
);

CREATE TABLE velinde.member (
  team_id bigint NOT NULL REFERENCES velinde.team ON DELETE CASCADE,
  role_name name NOT NULL,
  PRIMARY KEY (team_id, role_name)
);
CREATE INDEX member_role ON velinde.member (role_name);

CREATE TABLE velinde.label (
  team_id bigint NOT NULL REFERENCES velinde.team ON DELETE CASCADE,
  position int NOT NULL CHECK (position >= 1),
  text text NOT NULL,
  written_xid xid8 NOT NULL DEFAULT pg_current_xact_id(),
  PRIMARY KEY (team_id, position)
);
CREATE INDEX label_catch_up ON velinde.label (team_id, written_xid);

CREATE TABLE velinde.customer (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  team_id bigint NOT NULL REFERENCES velinde.team ON DELETE CASCADE,
  chat_name text NOT NULL,
  version bigint NOT NULL DEFAULT 0,
  writer name NOT NULL DEFAULT session_user,
  written_at timestamptz NOT NULL DEFAULT now(),
  written_xid xid8 NOT NULL DEFAULT pg_current_xact_id(),
  UNIQUE (team_id, chat_name)
);
CREATE INDEX customer_catch_up ON velinde.customer (team_id, written_xid);

CREATE SEQUENCE velinde.version_seq;

CREATE TABLE velinde.cell (
  customer_id bigint NOT NULL REFERENCES velinde.customer ON DELETE CASCADE,
  position int NOT NULL CHECK (position >= 2),
  team_id bigint NOT NULL,
  value text NOT NULL,
  version bigint NOT NULL,
  base_version bigint NOT NULL DEFAULT 0,
  writer name NOT NULL,
  written_at timestamptz NOT NULL,
  written_xid xid8 NOT NULL,
  PRIMARY KEY (customer_id, position)
);
CREATE INDEX cell_catch_up ON velinde.cell (team_id, written_xid);

CREATE TABLE velinde.history (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  customer_id bigint NOT NULL REFERENCES velinde.customer ON DELETE CASCADE,
  team_id bigint NOT NULL,
  position int NOT NULL,
  value text NOT NULL,
  version bigint NOT NULL,
  writer name NOT NULL,
  written_at timestamptz NOT NULL,
  replaced_by name NOT NULL,
  replaced_at timestamptz NOT NULL,
  -- the writer that replaced it had not seen this value
  unseen boolean NOT NULL
);
CREATE INDEX history_customer ON velinde.history (customer_id, replaced_at);

-- The teams of the login that is connected. It reads the member table with
-- its owner's rights, so that the policies below need no rights on it.
CREATE FUNCTION velinde.my_teams() RETURNS SETOF bigint
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog
  AS $$ SELECT team_id FROM velinde.member WHERE role_name = session_user $$;

CREATE FUNCTION velinde.stamp_cell() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
BEGIN
  -- The team is always the customer's; the policies then refuse a customer
  -- of another team.
  SELECT c.team_id INTO NEW.team_id FROM velinde.customer c WHERE c.id = NEW.customer_id;
  IF TG_OP = 'UPDATE' THEN
    IF NEW.value = OLD.value THEN
      RETURN NULL;
    END IF;
    INSERT INTO velinde.history (customer_id, team_id, position, value, version, writer, written_at,
                                 replaced_by, replaced_at, unseen)
      VALUES (OLD.customer_id, OLD.team_id, OLD.position, OLD.value, OLD.version, OLD.writer, OLD.written_at,
              session_user, now(), OLD.version <> NEW.base_version);
  END IF;
  NEW.version := nextval('velinde.version_seq');
  NEW.writer := session_user;
  NEW.written_at := now();
  NEW.written_xid := pg_current_xact_id();
  RETURN NEW;
END $$;
CREATE TRIGGER cell_stamp BEFORE INSERT OR UPDATE ON velinde.cell
  FOR EACH ROW EXECUTE FUNCTION velinde.stamp_cell();

CREATE FUNCTION velinde.stamp_customer() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF NEW.chat_name = OLD.chat_name AND NEW.team_id = OLD.team_id THEN
      RETURN NULL;
    END IF;
    NEW.team_id := OLD.team_id;
    INSERT INTO velinde.history (customer_id, team_id, position, value, version, writer, written_at,
                                 replaced_by, replaced_at, unseen)
      VALUES (OLD.id, OLD.team_id, 1, OLD.chat_name, OLD.version, OLD.writer, OLD.written_at,
              session_user, now(), false);
  END IF;
  NEW.version := nextval('velinde.version_seq');
  NEW.writer := session_user;
  NEW.written_at := now();
  NEW.written_xid := pg_current_xact_id();
  RETURN NEW;
END $$;
CREATE TRIGGER customer_stamp BEFORE INSERT OR UPDATE ON velinde.customer
  FOR EACH ROW EXECUTE FUNCTION velinde.stamp_customer();

-- One notification per team and statement, however many rows it wrote (an
-- import writes a million): the same payload within a transaction is sent
-- once. It only says that something changed; what changed is read with the
-- rights of each listener.
CREATE FUNCTION velinde.announce() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
DECLARE
  team bigint;
BEGIN
  FOR team IN SELECT DISTINCT team_id FROM changed LOOP
    PERFORM pg_notify('velinde_' || team, '');
  END LOOP;
  RETURN NULL;
END $$;
CREATE TRIGGER cell_announce_insert AFTER INSERT ON velinde.cell
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER cell_announce_update AFTER UPDATE ON velinde.cell
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER customer_announce_insert AFTER INSERT ON velinde.customer
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER customer_announce_update AFTER UPDATE ON velinde.customer
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER label_announce_insert AFTER INSERT ON velinde.label
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER label_announce_update AFTER UPDATE ON velinde.label
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();

ALTER TABLE velinde.team ENABLE ROW LEVEL SECURITY;
ALTER TABLE velinde.member ENABLE ROW LEVEL SECURITY;
ALTER TABLE velinde.label ENABLE ROW LEVEL SECURITY;
ALTER TABLE velinde.customer ENABLE ROW LEVEL SECURITY;
ALTER TABLE velinde.cell ENABLE ROW LEVEL SECURITY;
ALTER TABLE velinde.history ENABLE ROW LEVEL SECURITY;

CREATE POLICY own_teams ON velinde.team USING (id IN (SELECT velinde.my_teams()));
CREATE POLICY own_teams ON velinde.member USING (team_id IN (SELECT velinde.my_teams()));
CREATE POLICY own_teams ON velinde.label USING (team_id IN (SELECT velinde.my_teams()));
CREATE POLICY own_teams ON velinde.customer USING (team_id IN (SELECT velinde.my_teams()))
  WITH CHECK (team_id IN (SELECT velinde.my_teams()));
CREATE POLICY own_teams ON velinde.cell USING (team_id IN (SELECT velinde.my_teams()))
  WITH CHECK (team_id IN (SELECT velinde.my_teams()));
CREATE POLICY own_teams ON velinde.history USING (team_id IN (SELECT velinde.my_teams()));
)sql";

// Version 2.
// - Changes are numbered per team by the team's own counter, taken under
//   the team's row lock until the commit: the team's transactions commit in
//   the order of their numbers, so a reader that saw number N has seen every
//   change up to N, whatever sessions of other teams hold open. The numbers
//   are the values' versions too: another team learns nothing from them.
// - Removed customers and values are numbered into velinde.removed, so that
//   every panel hears of them.
// - Each edit carries an id made by the panel that made it; an edit sent
//   again after a crash is applied once.
// - A team's notifications go to a channel only its members can name.
// - Chat names must say something, and two names of one team may not differ
//   only by trailing blanks or by how their characters are composed.
const char *const kVersion2 = R"sql(
INSERT INTO velinde.meta (key, value) VALUES ('database_id', replace(gen_random_uuid()::text, '-', ''))
  ON CONFLICT (key) DO NOTHING;

ALTER TABLE velinde.team
  ADD COLUMN change_seq bigint NOT NULL DEFAULT 0,
  ADD COLUMN labels_change bigint NOT NULL DEFAULT 0,
  ADD COLUMN channel text NOT NULL DEFAULT ('velinde_' || replace(gen_random_uuid()::text, '-', ''));
-- Above every version the one sequence gave so far.
UPDATE velinde.team SET change_seq = (SELECT last_value FROM velinde.version_seq),
                        labels_change = (SELECT last_value FROM velinde.version_seq);

ALTER TABLE velinde.label ADD COLUMN version bigint NOT NULL DEFAULT 0;
ALTER TABLE velinde.customer ADD COLUMN edit_id uuid;
ALTER TABLE velinde.cell ADD COLUMN edit_id uuid;
ALTER TABLE velinde.history ADD COLUMN edit_id uuid;
-- Changes are found by their numbers now, no longer by transaction ids.
DROP INDEX velinde.customer_catch_up, velinde.cell_catch_up, velinde.label_catch_up;
CREATE INDEX customer_changes ON velinde.customer (team_id, version);
CREATE INDEX cell_changes ON velinde.cell (team_id, version);
CREATE INDEX history_edit ON velinde.history (edit_id) WHERE edit_id IS NOT NULL;

CREATE TABLE velinde.removed (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  team_id bigint NOT NULL,
  customer_id bigint NOT NULL,
  position int NOT NULL, -- 0: the customer; 2 and above: one value
  version bigint NOT NULL
);
CREATE INDEX removed_changes ON velinde.removed (team_id, version);
ALTER TABLE velinde.removed ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_teams ON velinde.removed USING (team_id IN (SELECT velinde.my_teams()));

-- What a chat name is compared by within a team.
CREATE FUNCTION velinde.name_key(name text) RETURNS text
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT normalize(pg_catalog.rtrim(name, E' \t\u3000'), NFC) $$;
ALTER TABLE velinde.customer ADD CONSTRAINT chat_name_given
  CHECK (velinde.name_key(chat_name) <> '' AND octet_length(chat_name) <= 1000) NOT VALID;
CREATE UNIQUE INDEX customer_name_key ON velinde.customer (team_id, velinde.name_key(chat_name));

-- The team's next change number, once per transaction: the first write of a
-- transaction takes the team's row lock, held to its end. That first write
-- is refused before the lock is taken when the writer is no member of the
-- team; the administrator (who may change teams) is none. Called by the
-- triggers only, which run as the schema's owner: no rights of its own, and
-- none of the cost of changing users on every row of an import.
CREATE FUNCTION velinde.next_change(team bigint) RETURNS bigint
  LANGUAGE plpgsql VOLATILE
  AS $$
DECLARE
  change bigint;
BEGIN
  IF team IS NULL THEN
    RAISE foreign_key_violation USING MESSAGE = 'the customer is not on the server';
  END IF;
  SELECT t.change_seq INTO change FROM velinde.team t WHERE t.id = team AND t.xmin = pg_catalog.pg_current_xact_id()::xid;
  IF FOUND THEN
    RETURN change;
  END IF;
  IF NOT pg_catalog.has_table_privilege(session_user, 'velinde.team', 'UPDATE')
     AND NOT EXISTS (SELECT 1 FROM velinde.member m WHERE m.team_id = team AND m.role_name = session_user) THEN
    RAISE insufficient_privilege USING MESSAGE = 'not a member of that team';
  END IF;
  UPDATE velinde.team t SET change_seq = t.change_seq + 1 WHERE t.id = team RETURNING t.change_seq INTO change;
  RETURN change;
END $$;
REVOKE EXECUTE ON FUNCTION velinde.next_change(bigint) FROM PUBLIC;

CREATE OR REPLACE FUNCTION velinde.stamp_cell() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
DECLARE
  taken bigint;
BEGIN
  -- The team is always the customer's; the policies then refuse a customer
  -- of another team. One read gives it with the number this transaction
  -- took already, if it did: the hot path of an import's every row.
  SELECT c.team_id, CASE WHEN t.xmin = pg_current_xact_id()::xid THEN t.change_seq END INTO NEW.team_id, taken
    FROM velinde.customer c JOIN velinde.team t ON t.id = c.team_id WHERE c.id = NEW.customer_id;
  IF NEW.team_id IS NULL THEN
    RAISE foreign_key_violation USING MESSAGE = 'the customer is not on the server';
  END IF;
  -- An edit sent again, by a panel stopped before it heard of the commit.
  -- (Tests nested: a value without an id, as an import writes it, costs
  -- one simple test.)
  IF NEW.edit_id IS NOT NULL THEN
    IF TG_OP = 'UPDATE' AND OLD.edit_id IS NOT DISTINCT FROM NEW.edit_id THEN
      RETURN NULL;
    END IF;
    IF EXISTS (SELECT 1 FROM velinde.history h WHERE h.edit_id = NEW.edit_id) THEN
      RETURN NULL;
    END IF;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    IF NEW.value = OLD.value THEN
      RETURN NULL;
    END IF;
    INSERT INTO velinde.history (customer_id, team_id, position, value, version, writer, written_at,
                                 replaced_by, replaced_at, unseen, edit_id)
      VALUES (OLD.customer_id, OLD.team_id, OLD.position, OLD.value, OLD.version, OLD.writer, OLD.written_at,
              session_user, now(), OLD.version <> NEW.base_version, OLD.edit_id);
  END IF;
  NEW.version := coalesce(taken, velinde.next_change(NEW.team_id));
  NEW.writer := session_user;
  NEW.written_at := now();
  NEW.written_xid := pg_current_xact_id();
  RETURN NEW;
END $$;

CREATE OR REPLACE FUNCTION velinde.stamp_customer() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF NEW.edit_id IS NOT NULL THEN
      IF OLD.edit_id IS NOT DISTINCT FROM NEW.edit_id OR EXISTS (SELECT 1 FROM velinde.history h WHERE h.edit_id = NEW.edit_id) THEN
        RETURN NULL;
      END IF;
    END IF;
    IF NEW.chat_name = OLD.chat_name AND NEW.team_id = OLD.team_id THEN
      RETURN NULL;
    END IF;
    NEW.team_id := OLD.team_id;
    INSERT INTO velinde.history (customer_id, team_id, position, value, version, writer, written_at,
                                 replaced_by, replaced_at, unseen, edit_id)
      VALUES (OLD.id, OLD.team_id, 1, OLD.chat_name, OLD.version, OLD.writer, OLD.written_at,
              session_user, now(), false, OLD.edit_id);
  END IF;
  NEW.version := velinde.next_change(NEW.team_id);
  NEW.writer := session_user;
  NEW.written_at := now();
  NEW.written_xid := pg_current_xact_id();
  RETURN NEW;
END $$;

CREATE FUNCTION velinde.stamp_label() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
BEGIN
  NEW.version := velinde.next_change(NEW.team_id);
  UPDATE velinde.team SET labels_change = NEW.version WHERE id = NEW.team_id;
  RETURN NEW;
END $$;
CREATE TRIGGER label_stamp BEFORE INSERT OR UPDATE ON velinde.label
  FOR EACH ROW EXECUTE FUNCTION velinde.stamp_label();

CREATE FUNCTION velinde.note_removal() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
DECLARE
  change bigint;
BEGIN
  -- A team removed takes its rows with it; no one is left to tell.
  IF NOT EXISTS (SELECT 1 FROM velinde.team t WHERE t.id = OLD.team_id) THEN
    RETURN NULL;
  END IF;
  IF TG_TABLE_NAME = 'customer' THEN
    change := velinde.next_change(OLD.team_id);
    INSERT INTO velinde.removed (team_id, customer_id, position, version) VALUES (OLD.team_id, OLD.id, 0, change);
  ELSIF TG_TABLE_NAME = 'cell' THEN
    IF NOT EXISTS (SELECT 1 FROM velinde.customer c WHERE c.id = OLD.customer_id) THEN
      RETURN NULL; -- told with its customer
    END IF;
    change := velinde.next_change(OLD.team_id);
    INSERT INTO velinde.removed (team_id, customer_id, position, version)
      VALUES (OLD.team_id, OLD.customer_id, OLD.position, change);
  ELSE
    change := velinde.next_change(OLD.team_id);
    UPDATE velinde.team SET labels_change = change WHERE id = OLD.team_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER customer_removal AFTER DELETE ON velinde.customer
  FOR EACH ROW EXECUTE FUNCTION velinde.note_removal();
CREATE TRIGGER cell_removal AFTER DELETE ON velinde.cell
  FOR EACH ROW EXECUTE FUNCTION velinde.note_removal();
CREATE TRIGGER label_removal AFTER DELETE ON velinde.label
  FOR EACH ROW EXECUTE FUNCTION velinde.note_removal();

-- One notification per team and statement, on the team's own channel.
CREATE OR REPLACE FUNCTION velinde.announce() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog
  AS $$
DECLARE
  channel text;
BEGIN
  -- The command, not pg_notify(): a superuser may take that function from
  -- PUBLIC, and the channels still hear.
  FOR channel IN SELECT t.channel FROM velinde.team t WHERE t.id IN (SELECT DISTINCT team_id FROM changed) LOOP
    EXECUTE format('NOTIFY %I', channel);
  END LOOP;
  RETURN NULL;
END $$;
CREATE TRIGGER cell_announce_delete AFTER DELETE ON velinde.cell
  REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER customer_announce_delete AFTER DELETE ON velinde.customer
  REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
CREATE TRIGGER label_announce_delete AFTER DELETE ON velinde.label
  REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION velinde.announce();
)sql";

// What every agent may do; the rest (teams, members, labels, removing
// anything, rewriting history) is the administrator's.
const char *const kAgentRights = R"sql(
GRANT USAGE ON SCHEMA velinde TO velinde_agent;
GRANT SELECT ON velinde.meta, velinde.team, velinde.member, velinde.label, velinde.customer, velinde.cell,
  velinde.history TO velinde_agent;
GRANT SELECT ON velinde.removed TO velinde_agent;
GRANT INSERT (team_id, chat_name, edit_id), UPDATE (chat_name, edit_id) ON velinde.customer TO velinde_agent;
GRANT INSERT (customer_id, position, value, base_version, edit_id), UPDATE (value, base_version, edit_id)
  ON velinde.cell TO velinde_agent;
GRANT EXECUTE ON FUNCTION velinde.my_teams(), velinde.name_key(text) TO velinde_agent;
REVOKE EXECUTE ON FUNCTION velinde.my_teams(), velinde.name_key(text) FROM PUBLIC;
)sql";

// Names that version 2 takes for one: the step stops, naming them, before
// anything is changed.
void requireDistinctNames(PgConnection &db)
{
  // Version 2 puts a unique index on the team and name_key(chat_name). 'Anna' and 'Anna' with a
  // trailing blank share the key 'Anna', so building the index would fail for a team that holds
  // both. The query has to work on version 1 tables, where name_key() does not exist yet.
  const PgResult twins = db.exec(teamsql::kTwinNames);
  if (!twins.rows())
    return;
  QStringList names;
  for (int i = 0; i < twins.rows(); ++i)
    names << QStringLiteral("team %1: %2").arg(twins.text(i, 0), twins.text(i, 1));
  // The data has to be put right by hand: no step can tell which of two customers to rename.
  // Leaving by an exception also ends the transaction of initialize(), so an upgrade that got this
  // far leaves no trace.
  throw PgError(PgFailure::BadInput, QStringLiteral("customers whose names differ only by trailing blanks or by how their characters are "
                                                    "composed would become one; rename one of each, then run --team-init again: %1")
                                         .arg(names.join(QStringLiteral("; ")))
                                         .toStdString());
}

// Brings the schema up to this version, step by step, inside the caller's
// transaction.
void upgrade(PgConnection &db, int upTo)
{
  // Only the owner may lock the schema's tables this way; an agent's open
  // transaction may still hold a table a step changes: then the wait ends.
  db.run(QString::fromLatin1(teamsql::kBoundUpgradeWaits));
  // The schema's presence decides which lock is possible: its tables can be locked only where they
  // exist. Both branches come before the version is read, since a version read without the lock
  // could be overtaken by another run that upgrades in between, and this run would then repeat its
  // steps.
  if (db.exec(teamsql::kSchemaPresent).text(0, 0) == QLatin1String("t"))
    db.run(QString::fromLatin1(teamsql::kLockSchema));
  else
    db.exec(teamsql::kLockNewSchema);
  const int version = installedVersion(db);
  // A schema of version 3 met by a program that knows 2 would pass both step tests below untouched
  // and then have the older grants run over it; the upgrade stops here instead.
  if (version > kVersion)
    throw PgError(PgFailure::NoSchema,
                  QStringLiteral("the team schema is version %1, newer than this program knows").arg(version).toStdString());
  // Roles belong to the whole PostgreSQL server and not to one database, so the role may be there
  // already from another one, and CREATE ROLE has no IF NOT EXISTS. kAgentRights spells the name
  // out as velinde_agent, so kAgentRole has to stay the same as that text.
  const PgResult role = db.exec(teamsql::kRoleExists, {QString::fromLatin1(kAgentRole)});
  if (!role.rows())
    db.run(QString::fromLatin1(teamsql::kCreateAgentRole).arg(QString::fromLatin1(kAgentRole)));
  // A step runs only when the database is below it and the caller wants it. From version 0 with
  // upTo 2 both steps run; from version 1 only the second; from version 2 neither. An upTo of 1
  // stops after the first step and skips the rights at the end, which name things that version 2
  // adds, such as velinde.removed and edit_id.
  if (version < 1 && upTo >= 1) {
    // SECURITY DEFINER functions run with the owner's rights, which changes current_user but not
    // session_user; so the stamps and my_teams() go by session_user. In stamp_cell() a write equal
    // to the stored value returns NULL, which skips the row: no new version, no history, and
    // nothing for announce() to find. A write with base_version 5 over version 7 puts the old
    // value into history with unseen true, as 7 <> 5; with base_version 7 it is false. Insert and
    // update have separate announcing triggers because PostgreSQL allows transition tables only on
    // a trigger for one event.
    db.run(QString::fromUtf8(kVersion1));
    // Written in the same transaction as the step, so the tables and the recorded version cannot
    // disagree. PostgreSQL takes a single command along with parameters, so this cannot be part of
    // the script above.
    db.exec(teamsql::kRecordFirstVersion, {QString::number(1)});
  }
  // Teams, customers and values of version 1 live on through this step. Its new columns have
  // defaults or allow null for that reason, and the channel default is worked out per row, since
  // gen_random_uuid() is volatile: two existing teams get two different channels. The check on
  // chat names is added NOT VALID, so rows already there are not tested when it is added, while
  // later inserts and updates are.
  if (version < 2 && upTo >= 2) {
    // Has to run before the script: PostgreSQL refuses further queries in a transaction once a
    // statement has failed, so after a failed index the names could no longer be looked up.
    requireDistinctNames(db);
    // Numbers go on from the old sequence. With its last value at 120, a team's first write makes
    // change_seq 121; the team row's xmin is then this transaction, so its later rows get 121
    // again, and the team's next transaction gets 122. When the same edit arrives twice,
    // stamp_cell() finds its edit_id in the cell and skips it. If a colleague has written over it
    // meanwhile, the id sits in history and the repeat is skipped as well, so it cannot bring the
    // old value back. Deleting a customer adds one row to velinde.removed, none for its cascaded
    // cells.
    db.run(QString::fromUtf8(kVersion2));
    // Recorded only once the script has run through. The rights below are granted on each full
    // run, even when no step was due, which puts back a grant that was taken away. Agents need
    // EXECUTE on name_key() themselves: the check and the index on the chat name are worked out
    // with the rights of the login that writes.
    db.exec(teamsql::kRecordVersion, {QString::number(2)});
  }
  // Later versions go on from here, one step each.
  if (upTo >= kVersion)
    db.run(QString::fromUtf8(kAgentRights));
}

} // namespace

// Gives 0 both for a database without the schema and for one without a recorded version, so the
// result compares directly with step numbers: 0 is below step 1, and an upgrade starts from the
// first step.
int installedVersion(PgConnection &db)
{
  // Presence is asked first because a query on a table of an absent schema fails, and inside a
  // transaction such a failure would spoil the rest of upgrade().
  const PgResult found = db.exec(teamsql::kSchemaPresent);
  if (found.text(0, 0) != QLatin1String("t"))
    return 0;
  const PgResult version = db.exec(teamsql::kSchemaVersion);
  return version.rows() ? version.text(0, 0).toInt() : 0;
}

// Returns quietly only when the installed version is exactly kVersion. It changes nothing;
// bringing an older schema up is left to initialize().
void requireCurrent(PgConnection &db)
{
  const int version = installedVersion(db);
  // The two messages part on zero: version 1 against a kVersion of 2 reads as a schema to upgrade,
  // 0 as a database without one. Both carry NoSchema, so the failure kind alone does not tell them
  // apart.
  if (version < kVersion)
    throw PgError(PgFailure::NoSchema,
                  version ? QStringLiteral("the team schema is version %1; this program needs %2 (run velinde --team-init)")
                                .arg(version)
                                .arg(kVersion)
                                .toStdString()
                          : std::string("the database has no team schema (run velinde --team-init)"));
  // A newer schema is refused too. The upgrade of this same program would stop on it as well, so
  // this message does not send the user to --team-init.
  if (version > kVersion)
    throw PgError(
        PgFailure::NoSchema,
        QStringLiteral("the team schema is version %1, newer than this program knows (%2)").arg(version).arg(kVersion).toStdString());
}

// The channel is the one announce() notifies on, made at random for each team by the version 2
// step; the schema has to be at that version before this is called.
QString channelOf(PgConnection &db, qint64 teamId)
{
  const PgResult channel = db.exec(teamsql::kTeamChannel, {QString::number(teamId)});
  // Row policies hide rows without an error, so a team that does not exist and a team of which
  // this login is no member both come back as no rows. The message covers both.
  if (!channel.rows())
    throw PgError(PgFailure::NotAllowed, "this login sees no such team");
  // By its default the name is velinde_ with the 32 hexadecimal digits of a UUID, 40 characters,
  // within the 63 bytes PostgreSQL allows for a channel.
  return channel.text(0, 0);
}

// The id is written by the version 2 step, whose ON CONFLICT DO NOTHING leaves an existing one
// alone. Without a recorded id the result is empty and nothing is thrown, so the caller has to
// expect that.
QString databaseId(PgConnection &db)
{
  const PgResult id = db.exec(teamsql::kDatabaseId);
  return id.rows() ? id.text(0, 0) : QString();
}

// PostgreSQL undoes table definitions with a transaction as it does rows, so an exception from
// upgrade() takes back all steps of this run, not only the last. Running it again on a current
// schema repeats no step.
void initialize(PgConnection &db, int upTo)
{
  try {
    db.transaction([&] { upgrade(db, upTo); });
  } catch (const PgError &e) {
    // 55P03 is PostgreSQL's lock_not_available, raised when a wait for a lock runs into its time
    // limit. Other database errors go on unchanged, with their own kind and text.
    if (e.sqlState() != QLatin1String("55P03"))
      throw;
    throw PgError(PgFailure::Other,
                  "another session holds the team's tables (an open transaction: look for it in "
                  "pg_stat_activity, and end it with pg_terminate_backend); nothing was changed, try again",
                  e.sqlState());
  }
}

} // namespace teamschema
