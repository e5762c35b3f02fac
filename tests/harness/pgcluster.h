#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A throw-away PostgreSQL cluster for one test: made with initdb in a
// temporary folder and served by pg_ctl on a free port of 127.0.0.1 (and a
// socket in that folder), stopped and removed when the object goes. As root
// it runs as the `postgres` user, since initdb refuses root. The database
// `velinde` is owned by `velinde_admin`, who may create roles but is no
// superuser, with the password kAdminPassword.
class PgCluster
{
public:
  PgCluster();
  ~PgCluster();

  static constexpr const char *kAdminPassword = "admin-secret";

  // A connection URI of `user` to the database `velinde` over TCP.
  QString uri(const QString &user = QStringLiteral("velinde_admin")) const;
  int port() const { return m_port; }

  // Runs SQL as the cluster's superuser through psql; returns its output
  // (unaligned, tuples only). Throws std::runtime_error on failure.
  QString superuserSql(const QString &sql, const QString &database = QStringLiteral("postgres")) const;

  void stop();
  void start();
  void restart();
  bool isRunning() const { return m_running; }

private:
  QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {}) const;
  QString pgCtl(const QStringList &arguments) const;

  QString m_root;
  QString m_bin;
  int m_port = 0;
  bool m_running = false;
};
