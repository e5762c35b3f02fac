/*
 * Turns the send mode into two check states in a small JSON object and back; each call works on
 * the file itself and keeps nothing in memory.
 */
#include "codes/sending/sendmodefile.h"

#include "codes/support/atomicfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sendmodefile {

namespace {

// The panel's box texts, which name the entries.
const QString kEnterKey = QStringLiteral("Enter键");
const QString kCtrlEnterKey = QStringLiteral("Ctrl_Enter键");

} // namespace

std::optional<moni::SendKey> read(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
  if (!json.isObject())
    return std::nullopt;
  const QJsonObject choice = json.object();
  // toInt(0) gives 0 for a missing or non-numeric entry, so {"Enter键":"2"} reads as None, not as a
  // failure.
  if (choice.value(kCtrlEnterKey).toInt(0) != 0)
    return moni::SendKey::CtrlEnter;
  if (choice.value(kEnterKey).toInt(0) != 0)
    return moni::SendKey::Enter;
  return moni::SendKey::None;
}

void write(const QString &path, moni::SendKey mode)
{
  // None is stored as two zeros, and so reads back as None rather than as nothing.
  const auto state = [](bool checked) { return static_cast<int>(checked ? Qt::Checked : Qt::Unchecked); };
  const QJsonObject choice{{kEnterKey, state(mode == moni::SendKey::Enter)}, {kCtrlEnterKey, state(mode == moni::SendKey::CtrlEnter)}};
  replaceFileAtomically(path, QJsonDocument(choice).toJson(QJsonDocument::Compact));
}

} // namespace sendmodefile
