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

// WORKAROUND: Qt's own GB18030 codec, which Qt uses where it has no ICU (the
// Windows build), maps characters beyond U+FFFF (emoji among them) to wrong
// ones. Their four-byte form is a plain count from U+10000, first byte 0x90
// to 0xE3, so those are converted here and the rest goes to the codec. With
// ICU the result is the same.
QString fromGb18030(const QByteArray &bytes)
{
  auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  QString text;
  int run = 0; // the first byte not yet decoded
  int i = 0;
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80 || i + 1 >= bytes.size()) {
      ++i;
      continue;
    }
    const bool fourBytes = byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39;
    if (!fourBytes || i + 3 >= bytes.size()) {
      i += fourBytes ? 1 : 2;
      continue;
    }
    if (b >= 0x90 && b <= 0xE3 && byte(i + 2) >= 0x81 && byte(i + 2) <= 0xFE && byte(i + 3) >= 0x30 && byte(i + 3) <= 0x39) {
      const uint linear = ((uint(b - 0x90) * 10 + (byte(i + 1) - 0x30)) * 126 + (byte(i + 2) - 0x81)) * 10 + (byte(i + 3) - 0x30);
      if (linear <= 0x10FFFF - 0x10000) {
        text += gb18030()->toUnicode(bytes.mid(run, i - run));
        const char32_t codePoint = 0x10000 + linear;
        text += QString::fromUcs4(&codePoint, 1);
        i += 4;
        run = i;
        continue;
      }
    }
    i += 4;
  }
  return text + gb18030()->toUnicode(bytes.mid(run));
}

QByteArray toGb18030(const QString &text)
{
  QByteArray bytes;
  int run = 0;
  for (int i = 0; i < text.size(); ++i) {
    if (!text.at(i).isHighSurrogate() || i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
      continue;
    bytes += gb18030()->fromUnicode(text.mid(run, i - run));
    uint linear = QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) - 0x10000;
    char four[4];
    four[3] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    four[2] = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    four[1] = static_cast<char>(0x30 + linear % 10);
    four[0] = static_cast<char>(0x90 + linear / 10);
    bytes.append(four, 4);
    run = ++i + 1;
  }
  return bytes + gb18030()->fromUnicode(text.mid(run));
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
    text = fromGb18030(bytes);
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
    bytes = toGb18030(text);
    break;
  }
  replaceFileAtomically(path, bytes);
}
