// One panel per working folder: the second claim asks the first to come
// forward, a lock left by a process that died is taken over.
#include "codes/app/singleinstance.h"
#include "tests/harness/testutil.h"

#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLockFile>
#include <gtest/gtest.h>

using namespace testutil;

namespace {
const QString kLock = QStringLiteral("datas/velinde.running");
const QString kRequest = QStringLiteral("datas/velinde.show");

// Runs the event loop until `done` or `milliseconds` have passed (the
// Windows build of the tests has no Qt Test).
template <typename Done> bool waitUntil(Done done, int milliseconds)
{
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}
} // namespace

TEST(SingleInstance, ASecondStartAsksTheFirstToComeForwardAndEnds)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  SingleInstance first(kLock, kRequest);
  ASSERT_TRUE(first.claim());
  int asked = 0;
  QObject::connect(&first, &SingleInstance::showRequested, [&] { ++asked; });
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    SingleInstance second(kLock, kRequest);
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(waitUntil([&] { return asked == start; }, 10000)) << "the first was asked";
    EXPECT_FALSE(QFile::exists(kRequest)) << "the request is taken";
  }
}

TEST(SingleInstance, ALockLeftByAProcessThatDiedIsTakenOver)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  // What a panel that died leaves: the lock file as QLockFile writes it on
  // this system, naming a process that is gone.
  {
    QLockFile mine(QStringLiteral("datas/own.lock"));
    ASSERT_TRUE(mine.tryLock(0));
    QByteArray held = readFile(QStringLiteral("datas/own.lock"));
    held.replace(0, held.indexOf('\n'), QByteArray::number(2147480000));
    writeFile(kLock, held);
  }
  SingleInstance panel(kLock, kRequest);
  EXPECT_TRUE(panel.claim());
}
