#pragma once
#include "codes/recognition/localocr.h"

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// How one capture of a chat's name area is read: which engine reads it, what
// becomes of a local read below the gate, and how the service's reply is
// taken. The panel (ChatRecognizer) and `velinde --recognize` read through it
// alike, so that the command measures what the panel does.

// The local engine: reads a capture. Throws LocalOcrError when it cannot be
// used.
using LocalReader = std::function<LocalRead(const QImage &capture)>;

// The cloud service: recognises an encoded image, giving its JSON reply, or
// nothing for a reply without a usable result. Throws for a request that
// cannot be made.
using RecognitionService = std::function<std::optional<QJsonDocument>(const QByteArray &image)>;

// The service gave no name for a capture. The text says why, in one line.
class ServiceFailure : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The service could not be asked: the request could not be made or sent.
class RequestFailure : public ServiceFailure
{
public:
  using ServiceFailure::ServiceFailure;
};

// The service answered, but with no name: there was no reply (an error
// status, a body that is not JSON), or it holds no first line with a text.
class ReplyFailure : public ServiceFailure
{
public:
  using ServiceFailure::ServiceFailure;
};

// The service answered that it found no text in the capture.
class NothingRead : public ReplyFailure
{
public:
  using ReplyFailure::ReplyFailure;
};

// No engine can read captures: the local engine does not read them or cannot
// be loaded, and there is no service. The text says why.
class NoEngineError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The text of the first recognised line of the service's reply: a JSON object
// whose "words_result" lists the lines, each an object with its "words".
// Throws NothingRead for an empty list, and ReplyFailure for no reply or any
// other shape.
QString firstLineOfReply(const std::optional<QJsonDocument> &reply);

// A read name without the fixed texts that some chat programs draw beside
// names and the engines read into them, removed in order.
QString withoutDecorations(QString name);
// Removes a group's member count, "(12)" or "（12）", from the end of a name:
// a chat header shows it after the group's name.
QString withoutMemberCount(QString name);

// The PNG bytes of an image. Throws std::runtime_error when it cannot be
// encoded.
QByteArray pngOf(const QImage &image);

// What one capture was read as.
struct CaptureRead
{
  enum class Engine {
    Local,
    Service,
  };
  QString text;          // as the engine read it; empty when it read nothing
  QString name;          // the text without decorations: what the panel hands over or offers
  double confidence = 0; // the local engine's, 0 to 1; the service's reads count as 1
  Engine engine = Engine::Local;
  // At or above the gate, as every read of the service is: the panel hands
  // the name over. Otherwise it only offers it to the user.
  bool accepted = false;
  // Below the gate only for which stroke each of its one-stroke characters
  // is (一 or a dash; LocalRead::besideStrokes at or above the gate): the
  // name may show a customer it knows whose name has a stroke at each place,
  // and never adds one.
  bool strokesUntold = false;
};

// Which engine reads a capture, and what happens below the gate. Keeps, from
// one read to the next, that the local engine could not be used.
class ReadPolicy
{
public:
  struct Engines
  {
    LocalReader local;          // none: the local engine does not read
    RecognitionService service; // none: the service is never asked
    double gate = 0.99;         // local reads less sure than this are not accepted
    // A local read below the gate goes to the service (when there is one)
    // instead of being returned unaccepted.
    bool serviceBelowGate = false;
    // Told once, when the local engine turns out unusable: why, and whether
    // the service stands in.
    std::function<void(const QString &problem, bool serviceStandsIn)> localUnusable;
  };

  explicit ReadPolicy(Engines engines);

  // Reads one capture with the local engine; with the service instead when
  // there is no usable local engine, or, with serviceBelowGate, for a local
  // read below the gate. `encoded` is the capture as the service may be sent
  // it (PNG, or the file it came from); a capture with colour pictograms is
  // sent as a PNG without them. Throws NoEngineError when no engine can read
  // it, and ServiceFailure when the service gives no name; what the local
  // engine throws other than LocalOcrError passes through.
  CaptureRead read(const QImage &capture, const QByteArray &encoded);

private:
  Engines m_engines;
  bool m_localUnusable = false;
  QString m_localProblem;
};
