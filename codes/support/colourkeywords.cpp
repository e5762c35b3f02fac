/*
 * Finds and strips colour keywords by plain substring search over the table, so a keyword counts
 * even in mid-sentence.
 */
#include "codes/support/colourkeywords.h"

const ColourKeyword *colourKeywordOf(const QString &text)
{
  const ColourKeyword *match = nullptr;
  for (const ColourKeyword &k : kColourKeywords)
    if (text.contains(QString::fromUtf8(k.keyword)))
      match = &k;
  return match;
}

QString withoutColourKeywords(QString text)
{
  for (const ColourKeyword &k : kColourKeywords)
    text.remove(QString::fromUtf8(k.keyword));
  return text;
}
