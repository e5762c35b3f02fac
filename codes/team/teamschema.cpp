#include "codes/team/teamschema.h"

#include "codes/team/pgconnection.h"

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

// What every agent may do; the rest (teams, members, labels, removing
// anything, rewriting history) is the administrator's.
const char *const kAgentRights = R"sql(
GRANT USAGE ON SCHEMA velinde TO velinde_agent;
GRANT SELECT ON velinde.meta, velinde.team, velinde.member, velinde.label, velinde.customer, velinde.cell,
  velinde.history TO velinde_agent;
GRANT INSERT (team_id, chat_name), UPDATE (chat_name) ON velinde.customer TO velinde_agent;
GRANT INSERT (customer_id, position, value, base_version), UPDATE (value, base_version) ON velinde.cell TO velinde_agent;
GRANT EXECUTE ON FUNCTION velinde.my_teams() TO velinde_agent;
REVOKE EXECUTE ON FUNCTION velinde.my_teams() FROM PUBLIC;
)sql";

} // namespace

int installedVersion(PgConnection &db)
{
  const PgResult found = db.exec("SELECT to_regclass('velinde.meta') IS NOT NULL");
  if (found.text(0, 0) != QLatin1String("t"))
    return 0;
  const PgResult version = db.exec("SELECT value FROM velinde.meta WHERE key = 'schema_version'");
  return version.rows() ? version.text(0, 0).toInt() : 0;
}

void requireCurrent(PgConnection &db)
{
  const int version = installedVersion(db);
  if (version < kVersion)
    throw PgError(PgFailure::NoSchema,
                  version ? QStringLiteral("the team schema is version %1; this program needs %2 (run velinde --team-init)")
                                .arg(version)
                                .arg(kVersion)
                                .toStdString()
                          : std::string("the database has no team schema (run velinde --team-init)"));
  if (version > kVersion)
    throw PgError(PgFailure::NoSchema, QStringLiteral("the team schema is version %1, newer than this program knows (%2)")
                                           .arg(version)
                                           .arg(kVersion)
                                           .toStdString());
}

QString channelOf(qint64 teamId)
{
  return QStringLiteral("velinde_%1").arg(teamId);
}

void initialize(PgConnection &db)
{
  db.transaction([&] {
    // Two administrators at once wait for each other here.
    db.exec("SELECT pg_advisory_xact_lock(hashtext('velinde schema'))");
    const int version = installedVersion(db);
    if (version > kVersion)
      throw PgError(PgFailure::NoSchema,
                    QStringLiteral("the team schema is version %1, newer than this program knows").arg(version).toStdString());
    const PgResult role = db.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {QString::fromLatin1(kAgentRole)});
    if (!role.rows())
      db.run(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(QString::fromLatin1(kAgentRole)));
    if (version < 1) {
      db.run(QString::fromUtf8(kVersion1));
      db.exec("INSERT INTO velinde.meta (key, value) VALUES ('schema_version', $1)", {QString::number(1)});
    }
    // Later versions go on from here, one step each.
    db.run(QString::fromUtf8(kAgentRights));
  });
}

} // namespace teamschema
