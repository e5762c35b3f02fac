#include "codes/recognition/chatrecognizer.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"

#include <utility>

ChatRecognizer::ChatRecognizer(Options options, HandOver handOver)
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

void ChatRecognizer::handOverCapture(NameRead read)
{
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    m_handedKey = read.key;
    m_handedFacts = read.facts;
  }
  m_handOver(read);
}

void ChatRecognizer::noName()
{
  m_unsettled.reset();
  m_previousName.clear();
}

void ChatRecognizer::fromCapture(const QImage &capture, bool inHeader, const CaptureFacts &facts)
{
  const QByteArray png = pngOf(capture);
  writeScratchFile(png);
  if (png == img_2 && !change) {
    // The same pixels a pass later: what they were read as is settled.
    if (m_unsettled) {
      NameRead read = *std::exchange(m_unsettled, std::nullopt);
      read.passes = 2;
      handOverCapture(read);
    }
    return;
  }
  m_unsettled.reset();

  NameRead read;
  read.key = RecognitionMemory::key(capture);
  read.facts = facts;
  if (m_options.memory) {
    if (const std::optional<QString> known = m_options.memory->recall(read.key)) {
      img_2 = png;
      change = false;
      read.name = *known;
      read.remembered = true;
      m_previousName = read.name;
      handOverCapture(read);
      tell(Outcome::Named);
      return;
    }
  }
  // What the pass before read; until this one reads a name, none.
  const QString previous = std::exchange(m_previousName, QString());
  CaptureRead captured;
  try {
    captured = m_reader.read(capture, png);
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
    captured.name = withoutMemberCount(captured.name);
  tell(captured.text.isEmpty() ? Outcome::Unread : Outcome::Named);
  if (captured.text.isEmpty())
    return;
  if (!captured.accepted && !captured.strokesUntold) {
    // A misread name would become a customer of its own: the user decides.
    {
      std::lock_guard<std::mutex> lock(m_lastMutex);
      m_offeredKey = read.key;
      m_handedFacts = facts;
    }
    if (m_options.offer && !captured.name.isEmpty())
      m_options.offer(captured.name);
    return;
  }
  read.name = captured.name;
  read.strokesUntold = !captured.accepted;
  read.passes = !read.name.isEmpty() && read.name == previous ? 2 : 1;
  m_previousName = read.name;
  if (read.passes == 1)
    m_unsettled = read;
  handOverCapture(read);
}

void ChatRecognizer::teach(const QString &name)
{
  NameRead read;
  read.name = name;
  read.source = NameRead::Source::Taught;
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    read.key = std::exchange(m_offeredKey, QByteArray());
    // No unsure read was offered: the user answers about the name last
    // handed over, which the panel could not place among its customers.
    if (read.key.isEmpty())
      read.key = m_handedKey;
    read.facts = m_handedFacts;
  }
  handOverCapture(read);
}

void ChatRecognizer::shown(const NameRead &read)
{
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    m_shownKey = read.key;
    m_shownName = read.name;
  }
  if (!read.key.isEmpty() && m_options.memory && !read.name.isEmpty())
    m_options.memory->remember(read.key, read.name);
}

void ChatRecognizer::fromTitle(const QString &name, const CaptureFacts &facts)
{
  change = true;
  noName();
  NameRead read;
  read.name = name;
  read.source = NameRead::Source::Title;
  read.facts = facts;
  handOverCapture(read); // no capture: nothing to teach about it
  tell(Outcome::Named);
}

std::optional<QString> ChatRecognizer::nameShownBy(const QImage &capture) const
{
  const QByteArray key = RecognitionMemory::key(capture);
  {
    std::lock_guard<std::mutex> lock(m_lastMutex);
    if (!m_shownKey.isEmpty() && key == m_shownKey)
      return m_shownName;
  }
  if (m_options.memory)
    return m_options.memory->peek(key);
  return std::nullopt;
}
