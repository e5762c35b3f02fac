// A panel's store of a team's rows in a process of its own, for the tests
// that kill it: team_writer URI PASSWORD CACHE CHATNAME N writes column 2 of
// customer CHATNAME N times ("edit 1" to "edit N") through TeamRows and says
// "kept K" after each edit is kept on this machine; then it waits to be killed.
#include "codes/team/teamrows.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>

int main(int argc, char *argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 6)
    return 2;
  TeamSync::Options options;
  options.uri = args.at(1);
  options.password = args.at(2);
  options.cachePath = args.at(3);
  TeamRows rows(options);
  const QString name = args.at(4);
  CustomerRows::Key key = rows.find(name);
  if (!key)
    key = rows.add(name);
  for (int i = 1; i <= args.at(5).toInt(); ++i) {
    QStringList values = rows.values(key);
    while (values.size() < 2)
      values << QString();
    values[1] = QStringLiteral("edit %1").arg(i);
    rows.write(key, values);
    std::printf("kept %d\n", i);
    std::fflush(stdout);
  }
  return app.exec();
}
