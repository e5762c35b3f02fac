#pragma once
#include <QString>
#include <QStringList>

// The phrase file: one phrase per line, split at CR LF, LF or CR. A file that
// is valid UTF-8 (with or without a byte-order mark) is read and written back
// as UTF-8, keeping its mark; any other file, and a new one, as GB18030, which
// reads every GBK file as GBK does and can store every character.
struct PhraseFile
{
  enum class Encoding { Gb18030, Utf8, Utf8WithBom };

  // Reads `path`; a missing file gives no phrases. Throws std::runtime_error
  // for a file that exists but cannot be read.
  static PhraseFile read(const QString &path);
  // Replaces the file with `text` in this file's encoding, in one step;
  // throws std::runtime_error.
  void write(const QString &path, const QString &text) const;

  bool exists = false;
  Encoding encoding = Encoding::Gb18030;
  QStringList phrases;
};
