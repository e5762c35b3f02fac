/*
 * Provides the temporary folder for the certificates and builds the JSON scripts and replies.
 */
#include "tests/harness/ocrserver.h"

namespace testutil {

QString certificates()
{
  // Static, so later calls return the same folder.
  static QTemporaryDir folder;
  return folder.path();
}

QJsonObject reply(int status, const QString &body)
{
  return {{"status", status}, {"body", body}};
}

QJsonObject script(QJsonArray token, QJsonArray ocr)
{
  return {{"token", token}, {"ocr", ocr}};
}

} // namespace testutil
