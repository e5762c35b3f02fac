#include "codes/recognition/namematch.h"

#include <QChar>
#include <QVector>

namespace {

bool isVariationSelector(uint c)
{
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

QString looseNameKey(const QString &name)
{
  // Emoji are symbols (So, Sk), joined by format characters (Cf) and styled
  // by variation selectors (Mn); none of them survive.
  QString key;
  const QVector<uint> codePoints = name.normalized(QString::NormalizationForm_KC).toUcs4();
  for (const uint c : codePoints) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      key.append(QString::fromUcs4(&c, 1));
      break;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
      if (!isVariationSelector(c))
        key.append(QString::fromUcs4(&c, 1));
      break;
    default:
      break;
    }
  }
  return key;
}

bool isCutName(const QString &name)
{
  const QString trimmed = name.trimmed();
  return trimmed.endsWith(QChar(0x2026)) || trimmed.endsWith(QChar(0x22ef)) || trimmed.endsWith(QLatin1String("..."));
}

namespace {

// The indices in `names` whose `key` is the name's, or for a name cut short
// begins with it.
QVector<int> candidatesBy(QString (*key)(const QString &), const QString &name, const QStringList &names)
{
  QVector<int> found;
  const QString own = key(name);
  if (own.isEmpty())
    return found;
  const bool cut = isCutName(name);
  for (int i = 0; i < names.size(); ++i) {
    const QString other = key(names.at(i));
    if (other == own || (cut && other.startsWith(own)))
      found << i;
  }
  return found;
}

} // namespace

QVector<int> looseNameCandidates(const QString &name, const QStringList &names)
{
  return candidatesBy(looseNameKey, name, names);
}

std::optional<int> looseNameMatch(const QString &name, const QStringList &names)
{
  const QVector<int> found = looseNameCandidates(name, names);
  return found.size() == 1 ? std::optional<int>(found.first()) : std::nullopt;
}

QString strokeNameKey(const QString &name)
{
  QString strokes = name;
  for (const QChar dash : {QChar(0xFF0D), QChar(0x2014), QChar(0x2013), QChar(u'-'), QChar(0x2500)})
    strokes.replace(dash, QChar(0x4E00));
  return looseNameKey(strokes);
}

QVector<int> strokeNameCandidates(const QString &name, const QStringList &names)
{
  return candidatesBy(strokeNameKey, name, names);
}
