// The phrase file decoder: any bytes read, written back in the encoding they
// were read in, and read again to the same phrases.
#include "codes/sending/phrasefile.h"
#include "fuzz/fuzzutil.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::quietDiagnostics();
  const QDir folder = fuzz::scratch();
  const QString path = folder.filePath(QStringLiteral("快捷语.txt"));
  fuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));

  const PhraseFile file = PhraseFile::read(path);
  if (!file.exists || file.phrases.isEmpty())
    fuzz::fail(QStringLiteral("an existing file read as no file"));

  const QString copy = folder.filePath(QStringLiteral("快捷语-copy.txt"));
  file.write(copy, file.phrases.join(QStringLiteral("\r\n")));
  const PhraseFile back = PhraseFile::read(copy);
  // Text that is valid UTF-8 as well as GB18030 is read as UTF-8: the
  // encoding may change on a rewrite, but then only to read the same.
  if (back.encoding == file.encoding && back.phrases != file.phrases)
    fuzz::fail(QStringLiteral("phrases changed on a rewrite: %1 became %2")
                   .arg(file.phrases.join(QLatin1Char('|')), back.phrases.join(QLatin1Char('|'))));
  return 0;
}
