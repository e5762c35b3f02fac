// One panel per working folder: the second claim asks the first to come
// forward, a lock left by a process that died is taken over.
#include "codes/app/singleinstance.h"
#include "tests/harness/testutil.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace testutil;

namespace {
const QString kLock = QStringLiteral("datas/velinde.running");
const QString kRequest = QStringLiteral("datas/velinde.show");
} // namespace

TEST(SingleInstance, ASecondStartAsksTheFirstToComeForwardAndEnds)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  SingleInstance first(kLock, kRequest);
  ASSERT_TRUE(first.claim());
  QSignalSpy asked(&first, &SingleInstance::showRequested);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    SingleInstance second(kLock, kRequest);
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(asked.wait(10000)) << "the first was asked";
    EXPECT_FALSE(QFile::exists(kRequest)) << "the request is taken";
    asked.clear();
  }
}

TEST(SingleInstance, ALockLeftByAProcessThatDiedIsTakenOver)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  // What QLockFile writes: process id, program, host.
  writeFile(kLock, QByteArray("2147480000\nvelinde\n") + QSysInfo::machineHostName().toUtf8() + "\n");
  SingleInstance panel(kLock, kRequest);
  EXPECT_TRUE(panel.claim());
}
