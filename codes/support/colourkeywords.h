#pragma once
#include <QString>
#include <array>

// The colour keywords a note may hold ("2月1号跟王总吃饭#红色"): the panel's
// own markup, which colours the note where it is shown and never goes to a
// customer.
struct ColourKeyword
{
  const char *keyword; // UTF-8
  int red, green, blue;
};

// Tried in this order; the last one a text holds wins.
inline constexpr std::array<ColourKeyword, 9> kColourKeywords = {{
    {"#红色", 220, 20, 60},
    {"#粉色", 255, 20, 147},
    {"#蓝色", 0, 0, 255},
    {"#绿色", 0, 255, 0},
    {"#橙色", 255, 165, 0},
    {"#黄色", 255, 215, 0},
    {"#青色", 0, 255, 255},
    {"#茶色", 205, 133, 63},
    {"#草色", 127, 255, 0},
}};

// The keyword that colours `text`: the last in table order that it holds
// anywhere; null when it holds none.
const ColourKeyword *colourKeywordOf(const QString &text);
// `text` with every colour keyword taken out.
QString withoutColourKeywords(QString text);
