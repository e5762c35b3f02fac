/*
 * Turns the hotkey entry of the settings file into a key sequence of at most one combination, and
 * a sequence back into the text for that entry. Nothing is cached: each read() opens the file
 * anew.
 */
#include "codes/support/hotkeysetting.h"

#include "codes/support/diagnostic.h"
#include "codes/support/inisettings.h"

#include <QStringList>
#include <QVariant>

const QString HotkeySetting::kSection = QStringLiteral("panel");
const QString HotkeySetting::kKey = QStringLiteral("hotkey");

QKeySequence HotkeySetting::defaultHotkey()
{
  return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K);
}

QKeySequence HotkeySetting::read(const QString &settingsPath)
{
  const IniSettings file(settingsPath);
  const QString name = kSection + QLatin1Char('/') + kKey;
  if (!file.contains(name))
    return defaultHotkey();
  // A value with a comma reads as a list, which is how a sequence of several
  // combinations is written.
  const QVariant value = file.value(name);
  const QString text = (value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString()).trimmed();
  // An empty value is a choice of no hotkey, so it gives no diagnostic line.
  if (text.isEmpty())
    return {};
  const QKeySequence hotkey = QKeySequence::fromString(text, QKeySequence::PortableText);
  // The element holds modifiers and key in one number, so the modifiers are masked off before the
  // key is compared with Key_unknown.
  if (hotkey.isEmpty() || (hotkey[0] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown) {
    diagnostic(QStringLiteral("%1: the hotkey \"%2\" names no key; there is no hotkey").arg(settingsPath, text));
    return {};
  }
  return QKeySequence(hotkey[0]);
}

QString HotkeySetting::fileValue(const QKeySequence &hotkey)
{
  if (hotkey.isEmpty())
    return {};
  return QKeySequence(hotkey[0]).toString(QKeySequence::PortableText);
}
