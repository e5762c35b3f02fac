#pragma once
// What the crash writer stores at step N, shared with the test that checks it.
#include <QString>
#include <QStringList>

namespace crashtest {

inline QString workbookValue(long long n)
{
  return QStringLiteral("v%1").arg(n);
}

// A phrase file of some size, so that a save takes a while: 2,000 phrases.
inline QString phraseText(long long n)
{
  QStringList lines;
  for (int i = 0; i < 2000; ++i)
    lines << QStringLiteral("第%1次保存的第%2句:您好![姓][职位],早上好😀").arg(n).arg(i);
  return lines.join(QStringLiteral("\r\n"));
}

} // namespace crashtest
