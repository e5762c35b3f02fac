#include "codes/recognition/chatrecognizer.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"

#include <utility>

ChatRecognizer::ChatRecognizer(Options options, std::function<void(const QString &)> handOver)
    : m_options(std::move(options))
    , m_reader({m_options.local, m_options.service, m_options.gate, m_options.serviceBelowGate,
                [](const QString &problem, bool serviceStandsIn) {
                  diagnostic(problem + (serviceStandsIn ? QStringLiteral(" (the recognition service stands in)")
                                                        : QStringLiteral(" (only remembered chats are recognised)")));
                }})
    , m_handOver(std::move(handOver))
{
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

void ChatRecognizer::fromCapture(const QImage &capture, bool inHeader)
{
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
  CaptureRead read;
  try {
    read = m_reader.read(capture, png);
  } catch (const NoEngineError &) {
    change = false;
    tell(Outcome::NoEngine);
    return;
  } catch (const ServiceFailure &e) {
    if (dynamic_cast<const ReplyFailure *>(&e))
      img_2 = png; // the service answered: the same capture is not sent again
    change = false;
    diagnostic(QString::fromUtf8(e.what()) + QStringLiteral(" 识图直接报错了"));
    tell(dynamic_cast<const NothingRead *>(&e) ? Outcome::Unread : Outcome::ServiceFailed);
    return;
  }
  img_2 = png;
  change = false;
  if (inHeader)
    read.name = withoutMemberCount(read.name);
  tell(read.text.isEmpty() ? Outcome::Unread : Outcome::Named);
  if (read.text.isEmpty())
    return;
  if (!read.accepted) {
    // A misread name would become a customer of its own: the user decides.
    {
      std::lock_guard<std::mutex> lock(m_lastMutex);
      m_offeredKey = key;
    }
    if (m_options.offer && !read.name.isEmpty())
      m_options.offer(read.name);
    return;
  }
  if (m_options.memory && !read.name.isEmpty())
    m_options.memory->remember(key, read.name);
  handOverCapture(key, read.name);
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
