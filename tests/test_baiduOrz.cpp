// The text recognition client against a real HTTPS server on 127.0.0.1 whose
// certificate comes from a test CA made for the run, with verification on.
#include "codes/baiduOrz.h"
#include "codes/support/diagnostic.h"
#include "codes/support/secretstore.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QJsonObject kGoodToken = reply(200, R"({"access_token":"24.tokentokentoken.2592000","expires_in":2592000})");
const QJsonObject kWords = reply(200, R"({"words_result":[{"words":"张三"}],"words_result_num":1})");

class OcrTest : public ::testing::Test
{
protected:
  DiagnosticCapture capture;
  QStringList &diagnostics = capture.lines;
  void TearDown() override
  {
    // Nothing secret ever reaches the output.
    for (const QString &line : diagnostics)
      for (const QString &secret : {kAk, kSk, QStringLiteral("tokentokentoken")})
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
};

} // namespace

TEST_F(OcrTest, TokenAndRecognitionRequestsAreWhatTheServiceExpects)
{
  OcrServer server(script({kGoodToken}, {kWords}));
  Baiduorc client(kAk, kSk, server.settings());
  ASSERT_EQ(client.access_token, QString("24.tokentokentoken.2592000"));

  // Bytes whose Base64 holds "+" and "/".
  const QByteArray image = QByteArray::fromHex("fbff fe 00 3e 3f ff");
  ASSERT_TRUE(image.toBase64().contains('+') && image.toBase64().contains('/'));
  const std::optional<QJsonDocument> result = client.get_text(image);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->object()["words_result"].toArray().at(0).toObject()["words"].toString(), "张三");

  const QList<QJsonObject> requests = server.requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0]["method"].toString(), "GET");
  EXPECT_EQ(requests[0]["path"].toString(), "/oauth/2.0/token");
  EXPECT_EQ(requests[0]["query"].toString(), "grant_type=client_credentials&client_id=" + kAk + "&client_secret=" + kSk);

  EXPECT_EQ(requests[1]["method"].toString(), "POST");
  EXPECT_EQ(requests[1]["path"].toString(), "/rest/2.0/ocr/v1/general_basic");
  EXPECT_EQ(requests[1]["query"].toString(), "access_token=24.tokentokentoken.2592000");
  EXPECT_EQ(requests[1]["headers"].toObject()["content-type"].toString(), "application/x-www-form-urlencoded");
  const QString body = requests[1]["body"].toString();
  ASSERT_TRUE(body.startsWith("image="));
  const QString encoded = body.mid(6);
  EXPECT_TRUE(encoded.contains("%2B") && encoded.contains("%2F") && encoded.contains("%3D")) << encoded.toStdString();
  EXPECT_FALSE(encoded.contains('+') || encoded.contains('/') || encoded.contains('='));
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded.toLatin1())), image);
  EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(OcrTest, ErrorStatusesAndBadBodies)
{
  struct Case
  {
    const char *name;
    QJsonObject script;
    bool token;         // a token was had
    bool result;        // get_text returned something
    QString diagnostic; // the start of the only line written, if any
  };
  const std::vector<Case> cases = {
      {"token refused with 401", script({reply(401, R"({"error":"invalid_client"})")}), false, false, ""},
      {"token reply not JSON", script({reply(200, "<html>gateway</html>")}), false, false, "the token reply is not JSON"},
      {"token reply without a token", script({reply(200, R"({"error":"x"})")}), false, false, "the token reply holds no access_token"},
      {"recognition fails with 500", script({kGoodToken}, {reply(500, "oops")}), true, false, ""},
      {"recognition reply not JSON", script({kGoodToken}, {reply(200, "not json")}), true, false, "百度识图错误 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics.clear();
    OcrServer server(c.script);
    Baiduorc client(kAk, kSk, server.settings());
    EXPECT_EQ(client.access_token.has_value(), c.token);
    if (c.token) {
      EXPECT_FALSE(client.get_text("image").has_value());
    } else {
      EXPECT_THROW(client.get_text("image"), OcrError);
      EXPECT_EQ(server.requests().size(), 1) << "without a token no request is made";
    }
    if (c.diagnostic.isEmpty()) {
      EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
    } else {
      ASSERT_EQ(diagnostics.size(), 1);
      EXPECT_TRUE(diagnostics.first().startsWith(c.diagnostic)) << diagnostics.first().toStdString();
    }
  }
}

TEST_F(OcrTest, AnUntrustedCertificateIsRefused)
{
  OcrServer server(script({kGoodToken}, {kWords}));
  Baiduorc client(kAk, kSk, server.settings(false));
  EXPECT_FALSE(client.access_token.has_value());
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("certificate", Qt::CaseInsensitive)) << diagnostics.first().toStdString();
  EXPECT_TRUE(server.requests().isEmpty()) << "nothing was sent over the untrusted connection";
}

TEST_F(OcrTest, AnUnreachableServiceCostsStartUpNoMoreThanTheTimeOut)
{
  // Nothing listens: refused at once.
  OcrSettings closed;
  closed.host = "127.0.0.1:1";
  QElapsedTimer clock;
  clock.start();
  Baiduorc refused(kAk, kSk, closed);
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_FALSE(refused.access_token.has_value());

  // A server that takes the connection and never answers: the time-out ends it.
  OcrServer silent({}, true);
  OcrSettings settings = silent.settings();
  settings.connectTimeoutMs = 300;
  settings.requestTimeoutMs = 700;
  clock.restart();
  Baiduorc client(kAk, kSk, settings);
  // Without the time-out it would wait as long as the silent server lives
  // (ten minutes); a loaded machine may take a while to notice.
  EXPECT_LT(clock.elapsed(), 60000) << "ended by the time-out";
  EXPECT_FALSE(client.access_token.has_value());
  clock.restart();
  EXPECT_THROW(client.get_text("image"), OcrError);
  EXPECT_LT(clock.elapsed(), settings.connectTimeoutMs) << "fails at once, without waiting on the silent server";
  EXPECT_EQ(diagnostics.size(), 2);
}

TEST_F(OcrTest, AMissingTokenIsAskedForAgainAtMostOnceAMinute)
{
  OcrServer server(script({reply(503, "busy")}, {kWords}));
  OcrSettings settings = server.settings();
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  settings.clock = [&now] { return now; };
  Baiduorc client(kAk, kSk, settings);
  EXPECT_FALSE(client.access_token.has_value());

  server.setScript(script({kGoodToken}, {kWords}));
  now += std::chrono::seconds(59);
  EXPECT_THROW(client.get_text("image"), OcrError) << "too soon to ask again";
  EXPECT_EQ(server.requests().size(), 1);
  now += std::chrono::seconds(1);
  EXPECT_TRUE(client.get_text("image").has_value());
  EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(OcrTest, AnExpiredTokenIsReplacedAndTheRequestTriedOnce)
{
  for (int code : {110, 111}) {
    SCOPED_TRACE(code);
    OcrServer server(script(
        {kGoodToken, reply(200, R"({"access_token":"24.fresh.2592000"})")},
        {reply(200, QStringLiteral(R"({"error_code":%1,"error_msg":"Access token invalid or no longer valid"})").arg(code)), kWords}));
    Baiduorc client(kAk, kSk, server.settings());
    const std::optional<QJsonDocument> result = client.get_text("image");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->object()["words_result"].toArray().size(), 1);
    const QList<QJsonObject> requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[2]["path"].toString(), "/oauth/2.0/token");
    EXPECT_EQ(requests[3]["query"].toString(), "access_token=24.fresh.2592000");
  }
  // A second rejection is the service's answer, not retried again.
  OcrServer server(script({kGoodToken}, {reply(200, R"({"error_code":110})")}));
  Baiduorc client(kAk, kSk, server.settings());
  const std::optional<QJsonDocument> result = client.get_text("image");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->object()["error_code"].toInt(), 110);
  EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(OcrTest, TheSecretKeyMovesFromTheSettingsFileIntoTheCredentialStore)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  writeFile(path, ("[ocr]\nhost=aip.example.invalid\napi_key=" + kAk + "\nsecret_key=" + kSk + "\n").toUtf8());

  // No store: the file's value serves, with a warning that names no secret.
  MemoryStore none;
  none.available = false;
  OcrSettings settings = loadOcrSettings(path, none);
  EXPECT_EQ(settings.secretKey, kSk);
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("stays in")) << diagnostics.first().toStdString();
  EXPECT_TRUE(readFile(path).contains(kSk.toUtf8()));

  MemoryStore store;
  settings = loadOcrSettings(path, store);
  EXPECT_EQ(settings.host, "aip.example.invalid");
  EXPECT_EQ(settings.apiKey, kAk);
  EXPECT_EQ(settings.secretKey, kSk);
  EXPECT_EQ(store.values.value("ocr/secret_key"), kSk);
  EXPECT_FALSE(readFile(path).contains(kSk.toUtf8())) << "the file no longer holds it";
  EXPECT_TRUE(readFile(path).contains(kAk.toUtf8()));

  // Later runs take it from the store.
  EXPECT_EQ(loadOcrSettings(path, store).secretKey, kSk);
}

TEST_F(OcrTest, TheSettingsReadTheSameWhenAGroupInsideTheOcrGroupFollowsIt)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  writeFile(path, ("[ocr]\nhost=aip.example.invalid\napi_key=" + kAk + "\n[ocr/a]\nhost=x\n").toUtf8());
  MemoryStore store;
  store.values["ocr/secret_key"] = kSk;
  for (int read = 0; read < 2; ++read) {
    const OcrSettings settings = loadOcrSettings(path, store);
    EXPECT_EQ(settings.host, "aip.example.invalid") << "read " << read;
    EXPECT_EQ(settings.apiKey, kAk);
    EXPECT_EQ(settings.secretKey, kSk);
  }
}

TEST_F(OcrTest, SystemCredentialStoreKeepsASecretWhereTheMachineHasOne)
{
  // ctest runs this once more inside a private keyring session
  // (tests/run_with_keyring.sh), where the store must work.
  const bool required = qEnvironmentVariableIsSet("VELINDE_REQUIRE_KEYRING");
  std::unique_ptr<SecretStore> store = systemSecretStore();
  QString reason;
  const QString key = QStringLiteral("test/%1").arg(QCoreApplication::applicationPid());
  if (!store->write(key, "a secret for the test", &reason)) {
    if (required)
      FAIL() << "no credential store: " << reason.toStdString();
    GTEST_SKIP() << "no credential store on this machine: " << reason.toStdString();
  }
  EXPECT_EQ(store->read(key), QString("a secret for the test"));

  if (!required)
    return; // the import below would touch the user's own keyring
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  writeFile(path, ("[ocr]\nhost=aip.example.invalid\napi_key=" + kAk + "\nsecret_key=" + kSk + "\n").toUtf8());
  EXPECT_EQ(loadOcrSettings(path, *store).secretKey, kSk);
  EXPECT_FALSE(readFile(path).contains(kSk.toUtf8()));
  EXPECT_EQ(systemSecretStore()->read("ocr/secret_key"), kSk);
  EXPECT_EQ(loadOcrSettings(path, *systemSecretStore()).secretKey, kSk);
}
