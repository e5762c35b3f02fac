#pragma once

#include <QSettings>
#include <QString>

// A settings file in INI form, with every group read at once.
//
// Qt reads an INI file's groups only when a key in them is first asked for,
// and finds a key's group as the one whose name sorts just before the key.
// With "[ocr]" followed by "[ocr/cr]", the group found for "ocr/host" is
// "ocr/cr", so "[ocr]" stays unread and the key reads as missing, while the
// same key reads as set once anything has read the whole file. Reading every
// key first gives the same answer every time.
class IniSettings : public QSettings
{
public:
  explicit IniSettings(const QString &path)
      : QSettings(path, QSettings::IniFormat)
  {
    (void)allKeys();
  }
};
