#pragma once
// A stand-in for the text recognition service: tests/fixtures/ocr_server.py
// over HTTPS on 127.0.0.1, with a test CA made once per run.
#include "codes/baiduOrz.h"
#include "tests/harness/testutil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <stdexcept>

namespace testutil {

const QString kAk = QStringLiteral("AKakakakakakakakakakakak");         // 24 letters and digits
const QString kSk = QStringLiteral("SKsksksksksksksksksksksksksksksk"); // 32

// A credential store in memory; `available` false plays a machine without one.
class MemoryStore : public SecretStore
{
public:
  bool available = true;
  int writes = 0;
  QMap<QString, QString> values;
  std::optional<QString> read(const QString &key) override
  {
    if (!available || !values.contains(key))
      return std::nullopt;
    return values.value(key);
  }
  bool write(const QString &key, const QString &value, QString *reason) override
  {
    if (!available) {
      *reason = QStringLiteral("no store in this test");
      return false;
    }
    ++writes;
    values[key] = value;
    return true;
  }
};

// Time-outs for tests about what is sent and read, not about how fast a
// loaded machine answers. Under the sanitizers, beside busy processes, one TLS
// handshake with the stand-in takes tens of seconds, most of them spent
// reading the trusted certificates.
constexpr int kRoomyConnectMs = 120000;
constexpr int kRoomyRequestMs = 180000;

// One run's test CA and server certificate, made once.
QString certificates();

class OcrServer
{
public:
  explicit OcrServer(const QJsonObject &script, bool blackhole = false)
  {
    setScript(script);
    QStringList arguments{QStringLiteral(VELINDE_FIXTURES "/ocr_server.py"), certificates(), m_dir.filePath("script.json"),
                          m_dir.filePath("log.jsonl")};
    if (blackhole)
      arguments << "--blackhole";
    m_process.start(QStringLiteral(VELINDE_PYTHON), arguments);
    m_process.waitForReadyRead(30000);
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("port "))
      throw std::runtime_error("the test server did not start: " + m_process.readAllStandardError().toStdString());
    host = QStringLiteral("127.0.0.1:") + QString::fromLatin1(line.mid(5));
  }
  ~OcrServer()
  {
    m_process.kill();
    m_process.waitForFinished();
  }
  void setScript(const QJsonObject &script) { writeFile(m_dir.filePath("script.json"), QJsonDocument(script).toJson()); }
  QList<QJsonObject> requests() const
  {
    QList<QJsonObject> result;
    QFile log(m_dir.filePath("log.jsonl"));
    if (log.open(QIODevice::ReadOnly))
      for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
          result << QJsonDocument::fromJson(line).object();
    return result;
  }
  // The number of recognition requests served so far.
  int recognitionRequests() const
  {
    int count = 0;
    for (const QJsonObject &request : requests())
      count += request["path"].toString() == "/rest/2.0/ocr/v1/general_basic";
    return count;
  }
  // Writes an [ocr] section naming this server, its test CA and the test keys.
  void writeSettingsFile(const QString &path) const
  {
    QSettings file(path, QSettings::IniFormat);
    file.setValue("ocr/host", host);
    file.setValue("ocr/api_key", kAk);
    file.setValue("ocr/secret_key", kSk);
    file.setValue("ocr/ca_file", certificates() + "/ca.pem");
    file.sync();
  }
  OcrSettings settings(bool trusted = true) const
  {
    OcrSettings s;
    s.host = host;
    s.connectTimeoutMs = kRoomyConnectMs;
    s.requestTimeoutMs = kRoomyRequestMs;
    s.apiKey = kAk;
    s.secretKey = kSk;
    if (trusted)
      s.caFile = certificates() + "/ca.pem";
    return s;
  }

  QString host;

private:
  QTemporaryDir m_dir;
  QProcess m_process;
};

QJsonObject reply(int status, const QString &body);
QJsonObject script(QJsonArray token, QJsonArray ocr = {});

} // namespace testutil
