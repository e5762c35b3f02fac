#include "codes/app/recognizecli.h"

#include "codes/baiduOrz.h"
#include "codes/support/datafiles.h"
#include "codes/support/diagnostic.h"
#include "codes/support/inisettings.h"
#include "codes/recognition/readpolicy.h"
#include "codes/recognition/recognizersetup.h"
#include "codes/support/secretstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Why a read could not be made; the text is the one line the user sees.
class CommandError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
  explicit CommandError(const QString &text)
      : std::runtime_error(text.toStdString())
  {
  }
};

void writeLine(std::FILE *stream, const QString &line)
{
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

// The credential store as the panel uses it, except that this mode leaves a
// secret key found in the settings file where it is: it writes no file.
class ReadOnlyStore : public SecretStore
{
public:
  std::optional<QString> read(const QString &key) override { return systemSecretStore()->read(key); }
  bool write(const QString &, const QString &, QString *reason) override
  {
    *reason = QStringLiteral("not written from the command line");
    return false;
  }
};

// The cloud service as the panel asks it. The client is made at the first
// request, so that a read the local engine settles never reaches the network.
// A failed request's text ends with what the client reported meanwhile.
RecognitionService cloudService(QStringList &diagnostics)
{
  auto client = std::make_shared<std::unique_ptr<Baiduorc>>();
  return [client, &diagnostics](const QByteArray &image) -> std::optional<QJsonDocument> {
    const int from = diagnostics.size();
    if (!*client) {
      ReadOnlyStore store;
      const OcrSettings settings = loadOcrSettings(datafiles::kSettings, store);
      // Its only line would say that the key stays in the file, which it does here.
      diagnostics.erase(diagnostics.begin() + from, diagnostics.end());
      *client = std::make_unique<Baiduorc>(settings.apiKey, settings.secretKey, settings);
    }
    try {
      return (*client)->get_text(image);
    } catch (const OcrError &e) {
      QString text = QString::fromUtf8(e.what());
      if (diagnostics.size() > from)
        text += QStringLiteral(" (%1)").arg(diagnostics.mid(from).join(QStringLiteral("; ")));
      throw OcrError(text.toStdString());
    }
  };
}

} // namespace

bool isRecognizeCommand(int argc, char *argv[])
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--recognize") == 0)
      return true;
  return false;
}

int runRecognizeCommand(int argc, char *argv[])
{
#ifdef _WIN32
  // The result line ends in LF as on Linux, not in the CR LF of a text-mode
  // stream, so that a script reads the same fields everywhere.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  QCoreApplication app(argc, argv);
  const QString usage = QStringLiteral("usage: velinde --recognize FILE.png [--engine auto|local|cloud|local-first]");
  QString path;
  std::optional<RecognitionEngine> chosen;
  const QStringList arguments = app.arguments().mid(1);
  for (int i = 0; i < arguments.size(); ++i) {
    const QString &argument = arguments.at(i);
    RecognitionEngine engine{};
    if (argument == QLatin1String("--example-workbook"))
      continue; // the installed launcher's, for the panel; nothing to do here
    if (argument == QLatin1String("--recognize") && i + 1 < arguments.size() && path.isEmpty()) {
      path = arguments.at(++i);
    } else if (argument == QLatin1String("--engine") && i + 1 < arguments.size() && parseRecognitionEngine(arguments.at(i + 1), &engine)) {
      chosen = engine;
      ++i;
    } else {
      writeLine(stderr, usage);
      return 2;
    }
  }
  if (path.isEmpty()) {
    writeLine(stderr, usage);
    return 2;
  }

  // Standard output carries the one result line; what the engines report goes
  // into the error line when they fail, and to standard error when they do not.
  QStringList diagnostics;
  setDiagnosticSink([&diagnostics](const QString &line) { diagnostics.append(line); });
  int code = 0;
  try {
    const bool cloudSetUp = !IniSettings(datafiles::kSettings).value(QStringLiteral("ocr/host")).toString().trimmed().isEmpty();
    const RecognizerSetUp setUp = RecognizerSetUp::fromSettings(datafiles::kSettings, cloudSetUp, chosen);

    const QImage image(path);
    if (image.isNull())
      throw CommandError(QStringLiteral("%1 cannot be read as an image").arg(path));
    if (!setUp.readsLocally() && !setUp.asksService())
      throw CommandError(QStringLiteral("text recognition is not set up: %1 names no [ocr] host").arg(datafiles::kSettings));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw CommandError(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));

    // The engines as the panel sets them up, and its policy.
    ReadPolicy::Engines engines;
    engines.gate = setUp.gate;
    engines.serviceBelowGate = setUp.serviceBelowGate();
    if (setUp.readsLocally())
      engines.local = localReaderLoadedOnFirstUse();
    if (setUp.asksService())
      engines.service = cloudService(diagnostics);
    engines.localUnusable = [&diagnostics](const QString &problem, bool) { diagnostics.append(problem); };
    ReadPolicy policy(std::move(engines));
    CaptureRead read;
    try {
      read = policy.read(image, file.readAll());
    } catch (const NothingRead &) {
      // The service found no text: printed as a read of nothing, not accepted.
    } catch (const ServiceFailure &e) {
      throw CommandError(e.what());
    } catch (const NoEngineError &e) {
      throw CommandError(e.what());
    }

    for (const QString &line : qAsConst(diagnostics))
      writeLine(stderr, line);
    // The name as the panel would take it, decorations removed.
    QString text = read.name;
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeLine(stdout, QStringLiteral("%1\t%2\t%3")
                          .arg(text, QString::number(read.confidence, 'f', 4),
                               read.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected")));
  } catch (const CommandError &e) {
    writeLine(stderr, QString::fromUtf8(e.what()));
    code = 1;
  }
  setDiagnosticSink({});
  return code;
}
