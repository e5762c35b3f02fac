#include "codes/sending/phrasefile.h"

#include "codes/support/atomicfile.h"

#include <QFile>
#include <QTextCodec>
#include <stdexcept>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

QTextCodec *gb18030()
{
  return QTextCodec::codecForName("GB18030");
}

} // namespace

PhraseFile PhraseFile::read(const QString &path)
{
  PhraseFile result;
  QFile file(path);
  if (!file.exists())
    return result;
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  result.exists = true;
  QString text;
  // The mark is taken off below, once: the codec's own skipping would take a
  // second one, a character of the first phrase, at every rewrite.
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  const QString asUtf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  if (state.invalidChars == 0 && state.remainingChars == 0) {
    result.encoding = bytes.startsWith(kBom) ? Encoding::Utf8WithBom : Encoding::Utf8;
    text = asUtf8;
    if (result.encoding == Encoding::Utf8WithBom && text.startsWith(QChar(0xFEFF)))
      text.remove(0, 1);
  } else {
    text = gb18030()->toUnicode(bytes);
  }
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  result.phrases = text.split(QLatin1Char('\n'));
  return result;
}

void PhraseFile::write(const QString &path, const QString &text) const
{
  QByteArray bytes;
  switch (encoding) {
  case Encoding::Utf8WithBom:
    bytes = kBom + text.toUtf8();
    break;
  case Encoding::Utf8:
    bytes = text.toUtf8();
    break;
  case Encoding::Gb18030:
    bytes = gb18030()->fromUnicode(text);
    break;
  }
  replaceFileAtomically(path, bytes);
}
