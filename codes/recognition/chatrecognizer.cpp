#include "codes/recognition/chatrecognizer.h"

#include "codes/recognition/pictograms.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>
#include <utility>

namespace {

// The fixed texts that the service reads into some chat programs' names.
const char *const kDecorations[] = {"[淘宝网会员]", "②", "[宝网会员]", "遍宝网会员]量"};

class RecognitionFailure : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The service answered, and found no text in the capture.
class NothingRead : public RecognitionFailure
{
public:
  using RecognitionFailure::RecognitionFailure;
};

QByteArray pngOf(const QImage &image)
{
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG"))
    throw std::runtime_error("the capture cannot be encoded as PNG");
  return png;
}

QString firstWords(const std::optional<QJsonDocument> &result)
{
  if (!result)
    throw RecognitionFailure("the text recognition service gave no usable reply");
  const QJsonValue lines = result->object().value(QStringLiteral("words_result"));
  if (!lines.isArray())
    throw RecognitionFailure("the reply holds no \"words_result\" list");
  if (lines.toArray().isEmpty())
    throw NothingRead("the reply's \"words_result\" list is empty");
  const QJsonValue words = lines.toArray().first().toObject().value(QStringLiteral("words"));
  if (!words.isString())
    throw RecognitionFailure("the reply's first line holds no \"words\" text");
  return words.toString();
}

} // namespace

QString ChatRecognizer::nameFromReply(const std::optional<QJsonDocument> &reply)
{
  return firstWords(reply);
}

ChatRecognizer::ChatRecognizer(Options options, std::function<void(const QString &)> handOver)
    : m_options(std::move(options))
    , m_handOver(std::move(handOver))
{
}

QString ChatRecognizer::withoutDecorations(QString name)
{
  for (const char *decoration : kDecorations)
    name.remove(QString::fromUtf8(decoration));
  return name;
}

void ChatRecognizer::writeScratchFile(const QByteArray &png)
{
  // The file only shows the last capture; recognition works on the bytes in
  // hand, so a failed write is told once and changes nothing else.
  try {
    replaceFileAtomically(m_options.imagePath, png);
    m_scratchFailureReported = false;
  } catch (const FileWriteError &e) {
    if (!m_scratchFailureReported)
      diagnostic(QString::fromUtf8(e.what()) + QStringLiteral(" (recognition goes on without it)"));
    m_scratchFailureReported = true;
  }
}

void ChatRecognizer::tell(Outcome outcome) const
{
  if (m_options.outcome)
    m_options.outcome(outcome);
}

void ChatRecognizer::handOverCapture(const QByteArray &key, const QString &name)
{
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    m_lastKey = key;
    m_lastName = name;
  }
  m_handOver(name);
}

QString ChatRecognizer::withoutMemberCount(QString name)
{
  static const QRegularExpression memberCount(QStringLiteral("\\s*[(（]\\d+[)）]\\s*$"));
  return name.remove(memberCount);
}

void ChatRecognizer::fromCapture(const QImage &capture, bool inHeader)
{
  const auto cleaned = [inHeader](const QString &read) {
    const QString name = withoutDecorations(read);
    return inHeader ? withoutMemberCount(name) : name;
  };
  const QByteArray png = pngOf(capture);
  writeScratchFile(png);
  if (png == img_2 && !change)
    return;

  const QByteArray key = RecognitionMemory::key(capture);
  if (m_options.memory) {
    if (const std::optional<QString> known = m_options.memory->recall(key)) {
      img_2 = png;
      change = false;
      handOverCapture(key, *known);
      tell(Outcome::Named);
      return;
    }
  }
  if (m_options.local && !m_localUnusable) {
    std::optional<LocalRead> read;
    try {
      read = m_options.local(capture);
    } catch (const LocalOcrError &e) {
      diagnostic(QString::fromUtf8(e.what()) + (m_options.service ? QStringLiteral(" (the recognition service stands in)")
                                                                   : QStringLiteral(" (only remembered chats are recognised)")));
      m_localUnusable = true;
    }
    if (read) {
      const bool sure = read->confidence >= m_options.gate;
      if (sure || !m_options.serviceBelowGate || !m_options.service) {
        img_2 = png;
        change = false;
        tell(read->text.isEmpty() ? Outcome::Unread : Outcome::Named);
        if (read->text.isEmpty())
          return;
        const QString name = cleaned(read->text);
        if (!sure) {
          // A misread name would become a customer of its own: the user decides.
          {
            std::lock_guard<std::mutex> lock(m_lastMutex);
            m_offeredKey = key;
          }
          if (m_options.offer && !name.isEmpty())
            m_options.offer(name);
          return;
        }
        if (m_options.memory && !name.isEmpty())
          m_options.memory->remember(key, name);
        handOverCapture(key, name);
        return;
      }
    }
  }
  if (!m_options.service) {
    change = false;
    if (!m_options.local || m_localUnusable)
      tell(Outcome::NoEngine);
    return;
  }
  try {
    // The service is not shown the colour pictograms beside the name, which
    // it would read as characters; the local engine takes them out itself.
    const QImage plain = withoutPictograms(capture);
    const std::optional<QJsonDocument> result = m_options.service(plain == capture ? png : pngOf(plain));
    img_2 = png;
    const QString words = firstWords(result);
    change = false;
    tell(words.isEmpty() ? Outcome::Unread : Outcome::Named);
    if (words.isEmpty())
      return;
    const QString name = cleaned(words);
    if (m_options.memory && !name.isEmpty())
      m_options.memory->remember(key, name);
    handOverCapture(key, name);
  } catch (const std::exception &e) {
    change = false;
    diagnostic(QString::fromUtf8(e.what()) + QStringLiteral(" 识图直接报错了"));
    tell(dynamic_cast<const NothingRead *>(&e) ? Outcome::Unread : Outcome::ServiceFailed);
  }
}

void ChatRecognizer::teach(const QString &name)
{
  QByteArray key;
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    key = std::exchange(m_offeredKey, QByteArray());
    // No unsure read was offered: the user answers about the name last
    // handed over, which the panel could not place among its customers.
    if (key.isEmpty())
      key = m_lastKey;
  }
  if (!key.isEmpty() && m_options.memory && !name.isEmpty())
    m_options.memory->remember(key, name);
  handOverCapture(key, name);
}

void ChatRecognizer::fromTitle(const QString &name)
{
  change = true;
  handOverCapture(QByteArray(), name); // no capture: nothing to teach about it
  tell(Outcome::Named);
}

std::optional<QString> ChatRecognizer::nameShownBy(const QImage &capture) const
{
  const QByteArray key = RecognitionMemory::key(capture);
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    if (!m_lastKey.isEmpty() && key == m_lastKey)
      return m_lastName;
  }
  if (m_options.memory)
    return m_options.memory->peek(key);
  return std::nullopt;
}
