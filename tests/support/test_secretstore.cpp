// The Windows credential store, as the panel uses it for the cloud service's
// secret key: what is stored is read back exactly, by this process and by a
// later one (a restart of the program).
#include "codes/support/secretstore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

const char *const kKeyVariable = "VELINDE_TEST_SECRET_KEY";
const char *const kValueVariable = "VELINDE_TEST_SECRET_VALUE";

QString uniqueKey(const char *what)
{
  return QStringLiteral("test/%1/%2").arg(QString::fromLatin1(what)).arg(QCoreApplication::applicationPid());
}

} // namespace

TEST(SecretStore, KeepsAValueExactlyAndReplacesIt)
{
  std::unique_ptr<SecretStore> store = systemSecretStore();
  const QString key = uniqueKey("replace");
  EXPECT_EQ(store->read(key), std::nullopt) << "nothing stored yet";
  QString reason;
  ASSERT_TRUE(store->write(key, QStringLiteral("first"), &reason)) << reason.toStdString();
  const QString value = QStringLiteral("sk-张三🌸 with spaces and = signs");
  ASSERT_TRUE(store->write(key, value, &reason)) << reason.toStdString();
  EXPECT_EQ(store->read(key), value);
  EXPECT_EQ(store->read(key + QStringLiteral("/other")), std::nullopt);
}

TEST(SecretStore, AStoredValueSurvivesARestart)
{
  const QString key = uniqueKey("restart"), value = QStringLiteral("a secret from an earlier run");
  QString reason;
  ASSERT_TRUE(systemSecretStore()->write(key, value, &reason)) << reason.toStdString();

  QProcess later;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kKeyVariable), key);
  environment.insert(QString::fromLatin1(kValueVariable), value);
  later.setProcessEnvironment(environment);
  later.setProcessChannelMode(QProcess::ForwardedChannels);
  later.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecretStore.ReadBackByALaterRun")});
  ASSERT_TRUE(later.waitForFinished(120000));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0) << "the later run did not read the secret back";
}

// The second half of the test above, in a process of its own.
TEST(SecretStore, ReadBackByALaterRun)
{
  if (!qEnvironmentVariableIsSet(kKeyVariable))
    GTEST_SKIP() << "started by SecretStore.AStoredValueSurvivesARestart";
  EXPECT_EQ(systemSecretStore()->read(qEnvironmentVariable(kKeyVariable)), qEnvironmentVariable(kValueVariable));
}
