#pragma once
#include <QKeySequence>
#include <QString>

// The panel's global hotkey as the settings file keeps it: "[panel]
// hotkey=Ctrl+Alt+K" in Qt's portable key names, an empty value for none.
class HotkeySetting
{
public:
  static const QString kSection; // "panel"
  static const QString kKey;     // "hotkey"

  // Ctrl+Alt+K: the hotkey of a file that names none.
  static QKeySequence defaultHotkey();

  // The hotkey of the settings file at `settingsPath`: the default when the
  // file or the key is missing, an empty sequence when the value is empty or
  // names no key (which a diagnostic line then says). Of a value of several
  // key combinations, only the first counts.
  static QKeySequence read(const QString &settingsPath);

  // The value the file holds for `hotkey`: its first key combination in
  // portable key names, empty for none.
  static QString fileValue(const QKeySequence &hotkey);
};
