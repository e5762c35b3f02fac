#include "codes/recognition/headername.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A chat header's name is about this tall at 100%; the gaps that end it, and
// the margins kept around it, are measured in it.
constexpr double kEm = 16;
// Columns this close in grey count as one background; a column is plain when
// this share of it is its own median.
constexpr int kSameBackground = 3;
constexpr int kPlainSpread = 8;
constexpr double kPlainShare = 0.9;
// Pixels this far from the pane's background are ink, as the local engine
// judges a capture.
constexpr int kInk = 40;
// Ink across more than this share of the pane's width is a rule (the line
// under the header), not text; down more than this share of the strip, a
// divider.
constexpr double kRuleShare = 0.5;
constexpr double kDividerShare = 0.85;
// The name ends at a gap wider than this many ems: wider than a space in a
// name, narrower than the way to the buttons at the header's right.
constexpr double kNameGap = 1.0;
// The name starts this many ems from the pane's left at most.
constexpr double kNameStart = 4.0;
// Lines of text are this many ems apart at least; inside one character rows
// of ink are nearer.
constexpr double kLineGap = 0.4;
// The background kept around the name's ink, in ems, so that the engines see
// the background as the most of the crop.
constexpr double kCropAboveBelow = 0.4;
constexpr double kCropSides = 0.6;

struct Grey
{
  int width = 0;
  int height = 0;
  std::vector<int> pixels;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Grey greyOf(const QImage &image)
{
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  Grey grey{rgb.width(), rgb.height(), {}};
  grey.pixels.resize(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
  for (int y = 0; y < grey.height; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < grey.width; ++x)
      grey.pixels[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)] = qGray(line[x]);
  }
  return grey;
}

// Each column's median grey, and whether the column is plain: one colour
// from top to bottom but for a few pixels.
struct Columns
{
  std::vector<int> median;
  std::vector<bool> plain;
};

Columns columnsOf(const Grey &grey)
{
  Columns columns;
  columns.median.resize(static_cast<size_t>(grey.width));
  columns.plain.resize(static_cast<size_t>(grey.width));
  std::vector<int> column(static_cast<size_t>(grey.height));
  for (int x = 0; x < grey.width; ++x) {
    for (int y = 0; y < grey.height; ++y)
      column[static_cast<size_t>(y)] = grey.at(x, y);
    const auto middle = column.begin() + grey.height / 2;
    std::nth_element(column.begin(), middle, column.end());
    const int median = *middle;
    const auto near = std::count_if(column.begin(), column.end(), [median](int v) { return std::abs(v - median) <= kPlainSpread; });
    columns.median[static_cast<size_t>(x)] = median;
    columns.plain[static_cast<size_t>(x)] = static_cast<double>(near) >= kPlainShare * grey.height;
  }
  return columns;
}

bool same(int a, int b)
{
  return std::abs(a - b) <= kSameBackground;
}

// The pane's background: the grey that most plain columns of the strip's
// right half show. -1 when none is plain there.
int paneBackground(const Columns &columns)
{
  int counts[256] = {};
  const size_t from = columns.median.size() / 2;
  for (size_t x = from; x < columns.median.size(); ++x)
    if (columns.plain[x])
      ++counts[columns.median[x]];
  const int *most = std::max_element(std::begin(counts), std::end(counts));
  return *most > 0 ? static_cast<int>(most - std::begin(counts)) : -1;
}

// The pane's first column: right of the last plain column of another
// background, seen from the rightmost column of the pane's own. Columns of
// text, icons and the search box are not plain and do not end the pane; the
// divider, or the session list's empty columns, do.
int paneLeftOf(const Columns &columns, int background)
{
  int x = static_cast<int>(columns.median.size()) - 1;
  while (x >= 0 && !(columns.plain[static_cast<size_t>(x)] && same(columns.median[static_cast<size_t>(x)], background)))
    --x;
  for (; x >= 0; --x)
    if (columns.plain[static_cast<size_t>(x)] && !same(columns.median[static_cast<size_t>(x)], background))
      return x + 1;
  return 0;
}

struct Run
{
  int first;
  int last;
};

// Runs of true in `flags` from `from` to `to` (exclusive), joined across gaps
// of at most `gap`.
std::vector<Run> runsOf(const std::vector<bool> &flags, int from, int to, int gap)
{
  std::vector<Run> runs;
  for (int i = from; i < to; ++i) {
    if (!flags[static_cast<size_t>(i)])
      continue;
    if (!runs.empty() && i - runs.back().last - 1 <= gap)
      runs.back().last = i;
    else
      runs.push_back({i, i});
  }
  return runs;
}

} // namespace

HeaderName findHeaderName(const QImage &band, double scale)
{
  HeaderName found;
  if (band.width() < 8 || band.height() < 8)
    return found;
  const Grey grey = greyOf(band);
  const Columns columns = columnsOf(grey);
  const int background = paneBackground(columns);
  if (background < 0)
    return found;
  found.paneLeft = paneLeftOf(columns, background);
  const int left = found.paneLeft;
  const int paneWidth = grey.width - left;

  // The pane's ink, without rules across it and dividers down it.
  std::vector<bool> ink(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
  const auto inkAt = [&](int x, int y) { return ink[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)]; };
  std::vector<int> rowCount(static_cast<size_t>(grey.height)), columnCount(static_cast<size_t>(grey.width));
  for (int y = 0; y < grey.height; ++y)
    for (int x = left; x < grey.width; ++x)
      if (std::abs(grey.at(x, y) - background) > kInk) {
        ink[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)] = true;
        ++rowCount[static_cast<size_t>(y)];
        ++columnCount[static_cast<size_t>(x)];
      }
  std::vector<bool> textRow(static_cast<size_t>(grey.height));
  for (int y = 0; y < grey.height; ++y)
    textRow[static_cast<size_t>(y)] = rowCount[static_cast<size_t>(y)] > 0 && rowCount[static_cast<size_t>(y)] <= kRuleShare * paneWidth;
  std::vector<bool> textColumn(static_cast<size_t>(grey.width));
  for (int x = left; x < grey.width; ++x) {
    int count = 0;
    for (int y = 0; y < grey.height; ++y)
      count += textRow[static_cast<size_t>(y)] && inkAt(x, y);
    textColumn[static_cast<size_t>(x)] = count > 0 && count <= kDividerShare * grey.height;
  }

  // The text at the pane's left: the first run of text columns, joined
  // across the gaps inside a name. Text that starts further in is a button
  // or a title of the program's own, with no conversation open.
  const double em = kEm * scale;
  const int nameGap = static_cast<int>(kNameGap * em);
  const std::vector<Run> runs = runsOf(textColumn, left, grey.width, nameGap);
  if (runs.empty() || runs.front().first - left > kNameStart * em)
    return found;
  const Run text = runs.front();

  // Its first line: the rows with ink in its columns, joined across the gaps
  // inside characters; the first of them.
  std::vector<bool> textRowHere(static_cast<size_t>(grey.height));
  for (int y = 0; y < grey.height; ++y) {
    if (!textRow[static_cast<size_t>(y)])
      continue;
    for (int x = text.first; x <= text.last && !textRowHere[static_cast<size_t>(y)]; ++x)
      textRowHere[static_cast<size_t>(y)] = textColumn[static_cast<size_t>(x)] && inkAt(x, y);
  }
  const std::vector<Run> lines = runsOf(textRowHere, 0, grey.height, static_cast<int>(kLineGap * em));
  if (lines.empty())
    return found;
  const Run line = lines.front();

  // The name: that line's first run of text, which a line under it (a
  // status, a company) may reach past.
  std::vector<bool> lineColumn(static_cast<size_t>(grey.width));
  for (int x = left; x < grey.width; ++x)
    for (int y = line.first; y <= line.last && !lineColumn[static_cast<size_t>(x)]; ++y)
      lineColumn[static_cast<size_t>(x)] = textColumn[static_cast<size_t>(x)] && inkAt(x, y);
  const std::vector<Run> names = runsOf(lineColumn, left, grey.width, nameGap);
  const int first = names.front().first, last = names.front().last;
  found.line = QRect(QPoint(first, line.first), QPoint(last, line.last));

  // Background around it, short of the next text and of the next line.
  const int nextText = names.size() > 1 ? names[1].first : grey.width;
  const int nextLine = lines.size() > 1 ? lines[1].first : grey.height;
  const int above = static_cast<int>(kCropAboveBelow * em), sides = static_cast<int>(kCropSides * em);
  const int top = std::max(0, line.first - above);
  const int bottom = std::min({grey.height - 1, line.last + above, line.last + (nextLine - line.last) / 2});
  const int cropLeft = std::max(left, first - sides);
  const int cropRight = std::min({grey.width - 1, last + sides, last + (nextText - last) / 2});
  found.crop = QRect(QPoint(cropLeft, top), QPoint(cropRight, bottom));
  return found;
}
