// Edits and saves a file in a loop until it is killed, as the panel does on
// every edit. Before each save it prints "saving N", after it "saved N".
//   crash_writer workbook PATH FIRST   sets cell B2 to "vN" and saves the workbook
//   crash_writer phrases PATH FIRST    rewrites the phrase file with phraseText(N)
#include "codes/sending/phrasefile.h"
#include "tests/harness/crash_writer.h"
#include "codes/xlsxCaoZuo.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char *argv[])
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_writer workbook|phrases PATH FIRST\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[2]);
  long long n = std::atoll(argv[3]);
  try {
    if (std::strcmp(argv[1], "workbook") == 0) {
      KeHuGuanLi kh(path);
      if (!kh.isReadable()) {
        std::fprintf(stderr, "%s\n", qPrintable(kh.readError()));
        return 1;
      }
      for (;; ++n) {
        kh.ws->assign(QStringLiteral("B2"), crashtest::workbookValue(n));
        std::printf("saving %lld\n", n);
        std::fflush(stdout);
        kh.save();
        std::printf("saved %lld\n", n);
        std::fflush(stdout);
      }
    }
    const PhraseFile file = PhraseFile::read(path);
    for (;; ++n) {
      std::printf("saving %lld\n", n);
      std::fflush(stdout);
      file.write(path, crashtest::phraseText(n));
      std::printf("saved %lld\n", n);
      std::fflush(stdout);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
