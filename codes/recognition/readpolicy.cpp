#include "codes/recognition/readpolicy.h"

#include "codes/recognition/pictograms.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <utility>

namespace {

// The fixed texts that the service reads into some chat programs' names; the
// last two as the local engine reads it with a bracket lost.
const char *const kDecorations[] = {"[淘宝网会员]", "②", "[宝网会员]", "遍宝网会员]量", "[淘宝网会员", "淘宝网会员]"};

} // namespace

QString firstLineOfReply(const std::optional<QJsonDocument> &reply)
{
  if (!reply)
    throw ReplyFailure("the text recognition service gave no usable reply");
  const QJsonValue lines = reply->object().value(QStringLiteral("words_result"));
  if (!lines.isArray())
    throw ReplyFailure("the reply holds no \"words_result\" list");
  if (lines.toArray().isEmpty())
    throw NothingRead("the reply's \"words_result\" list is empty");
  const QJsonValue words = lines.toArray().first().toObject().value(QStringLiteral("words"));
  if (!words.isString())
    throw ReplyFailure("the reply's first line holds no \"words\" text");
  return words.toString();
}

QString withoutDecorations(QString name)
{
  for (const char *decoration : kDecorations)
    name.remove(QString::fromUtf8(decoration));
  return name;
}

QString withoutMemberCount(QString name)
{
  static const QRegularExpression memberCount(QStringLiteral("\\s*[(（]\\d+[)）]\\s*$"));
  return name.remove(memberCount);
}

QByteArray pngOf(const QImage &image)
{
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG"))
    throw std::runtime_error("the capture cannot be encoded as PNG");
  return png;
}

ReadPolicy::ReadPolicy(Engines engines)
    : m_engines(std::move(engines))
{
}

CaptureRead ReadPolicy::read(const QImage &capture, const QByteArray &encoded)
{
  if (m_engines.local && !m_localUnusable) {
    std::optional<LocalRead> local;
    try {
      local = m_engines.local(capture);
    } catch (const LocalOcrError &e) {
      m_localUnusable = true;
      m_localProblem = QString::fromUtf8(e.what());
      if (m_engines.localUnusable)
        m_engines.localUnusable(m_localProblem, static_cast<bool>(m_engines.service));
    }
    if (local) {
      const bool sure = local->confidence >= m_engines.gate;
      if (sure || !m_engines.serviceBelowGate || !m_engines.service)
        return {local->text,
                withoutDecorations(local->text),
                local->confidence,
                CaptureRead::Engine::Local,
                sure,
                !sure && local->besideStrokes >= m_engines.gate};
    }
  }
  if (!m_engines.service)
    throw NoEngineError(m_localUnusable ? m_localProblem.toStdString()
                                        : "no engine reads captures: the local engine is not used, and the text "
                                          "recognition service is not set up");

  std::optional<QJsonDocument> reply;
  try {
    // The service is not shown the colour pictograms beside the name, which
    // it would read as characters; the local engine takes them out itself.
    const QImage plain = withoutPictograms(capture);
    reply = m_engines.service(plain == capture ? encoded : pngOf(plain));
  } catch (const std::exception &e) {
    throw RequestFailure(e.what());
  }
  const QString words = firstLineOfReply(reply);
  return {words, withoutDecorations(words), 1.0, CaptureRead::Engine::Service, true};
}
