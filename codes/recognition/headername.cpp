#include "codes/recognition/headername.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
// Clients draw the name some 20 pixels (1.25 em) in from the pane's left. A
// name that starts closer to the pane's edge than half an em is cut by what
// the finder took for the edge: a menu's or a pop-up's side standing over the
// pane. Further in than 2.5 em, it is not at the margin.
constexpr double kLeastMargin = 0.5;
constexpr double kMostMargin = 2.5;
// The name's contrast is the distance from the background that this share of
// its ink pixels are within: the core of its strokes, not their smoothed
// edges or the pale colours of a pictogram.
constexpr double kContrastShare = 0.97;
// Bars across the window's top: their bottom edge changes the grey of at
// least this share of the strip's columns (some are hidden by what stands
// over it: a dropped list, a menu); a divider changes it along this share of
// a region's rows; and regions lower than a quarter em (the lines at a bar's
// bottom) are too low to tell a divider in, half an em under the bar at
// least must show one.
constexpr double kBarEdgeShare = 0.5;
constexpr double kDividerRows = 0.95;
constexpr double kThinRegion = 0.25;
constexpr double kRegionBelow = 0.5;

struct Grey
{
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  const std::uint8_t *row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// The grey of rows `from` to `from + count` (exclusive) of `rgb`, an image in
// QImage::Format_RGB32.
Grey greyOf(const QImage &rgb, int from, int count)
{
  Grey grey{rgb.width(), count, {}};
  grey.pixels.resize(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
  for (int y = 0; y < grey.height; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(from + y));
    std::uint8_t *out = grey.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(grey.width);
    for (int x = 0; x < grey.width; ++x)
      out[x] = static_cast<std::uint8_t>(qGray(line[x]));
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

// The grey of a pixel of `rgb`, an image in QImage::Format_RGB32: the bars
// above the header are looked at in the capture's own pixels, where a few
// rows and columns tell what they are, and only the band is turned grey.
int greyAt(const QImage &rgb, int x, int y)
{
  return qGray(reinterpret_cast<const QRgb *>(rgb.constScanLine(y))[x]);
}

// Whether a divider runs down rows `from` to `to` (exclusive) of `rgb`: two
// neighbouring columns that differ along nearly all of them, as where an icon
// bar, a session list and a pane meet. The logo, text, icons and search box
// of a bar across the window are lower than the bar.
bool hasDivider(const QImage &rgb, int from, int to)
{
  const int rows = to - from;
  const int needed = static_cast<int>(std::ceil(kDividerRows * rows));
  // A few rows spread down the region leave only the columns that differ in
  // nearly all of them to be counted row by row: a divider may be alike in
  // `rows - needed` rows at most, sampled or not.
  constexpr int kSamples = 8;
  const int width = rgb.width();
  std::vector<std::vector<int>> samples(kSamples, std::vector<int>(static_cast<size_t>(width)));
  for (int i = 0; i < kSamples; ++i) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(from + (rows - 1) * i / (kSamples - 1)));
    for (int x = 0; x < width; ++x)
      samples[static_cast<size_t>(i)][static_cast<size_t>(x)] = qGray(line[x]);
  }
  for (int x = 0; x + 1 < width; ++x) {
    int alike = 0;
    for (const std::vector<int> &row : samples)
      alike += same(row[static_cast<size_t>(x)], row[static_cast<size_t>(x) + 1]);
    if (alike > rows - needed)
      continue;
    int differ = 0;
    for (int y = from; y < to; ++y)
      differ += !same(greyAt(rgb, x, y), greyAt(rgb, x + 1, y));
    if (differ >= needed)
      return true;
  }
  return false;
}

// The first row of the header in `rgb`: below the bars across its whole
// width, or 0. A bar's bottom is a row whose grey differs from the row above
// it in most columns (the bar's edge, or a line under it); the bar above it
// has no divider down it, and the window's columns start below it, with a
// divider between them. The rule under a pane's header, with the session
// list's line level with it, has the pane and the list above it, which have a
// divider; the rule of a window with the pane alone has no divider under it
// either.
int headerTopOf(const QImage &rgb, double em)
{
  const int height = rgb.height();
  const int thin = std::max(1, static_cast<int>(kThinRegion * em));
  const int below = std::max(2, static_cast<int>(kRegionBelow * em));
  const int room = std::min(height - below, static_cast<int>(std::lround(kBarsAtMost * em / kEm)));
  // Every other column tells the share well enough.
  const int columns = (rgb.width() + 1) / 2;
  const int needed = static_cast<int>(std::ceil(kBarEdgeShare * columns));
  std::vector<int> above(static_cast<size_t>(columns)), row(above.size());
  for (int i = 0; i < columns; ++i)
    above[static_cast<size_t>(i)] = greyAt(rgb, 2 * i, 0);
  std::vector<Run> edges; // runs of edge rows, each the first row below a change
  for (int y = 1; y <= room; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    int changed = 0;
    for (int i = 0; i < columns; ++i) {
      row[static_cast<size_t>(i)] = qGray(line[2 * i]);
      changed += !same(above[static_cast<size_t>(i)], row[static_cast<size_t>(i)]);
    }
    std::swap(above, row);
    if (changed < needed)
      continue;
    if (!edges.empty() && y - edges.back().last <= thin)
      edges.back().last = y;
    else
      edges.push_back({y, y});
  }
  int top = 0;
  int regionTop = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const Run &edge = edges[i];
    if (edge.first - regionTop >= thin && hasDivider(rgb, regionTop, edge.first))
      break; // the window's columns: no bar above this edge
    // The window's columns under it, as far as the next edge, or two ems.
    const int end = std::min({height, i + 1 < edges.size() ? edges[i + 1].first : height, edge.last + 4 * below});
    if (end - edge.last >= below && hasDivider(rgb, edge.last, end))
      top = edge.last;
    regionTop = edge.last;
  }
  return top;
}

// Whether a pixel is of a colour, not a grey, as in a colour pictogram: its
// channels apart by this share of the largest, which a dimming layer keeps.
constexpr double kColourful = 0.25;

bool colourful(QRgb pixel)
{
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  const int most = std::max({r, g, b});
  return most - std::min({r, g, b}) >= kColourful * most && most > 0;
}

// The distance from `background` that `kContrastShare` of the ink pixels in
// `box` of `rgb` (rows from `top` on) are within; of its grey pixels alone
// where it has any, since a colour pictogram in a name keeps its colours
// whatever the theme and may stand further from the background than the
// text, or nearer.
int contrastOf(const QImage &rgb, int top, const QRect &box, int background)
{
  int grey[256] = {}, colour[256] = {};
  int greys = 0, colours = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(top + y));
    for (int x = box.left(); x <= box.right(); ++x) {
      const int distance = std::abs(qGray(line[x]) - background);
      if (distance <= kInk)
        continue;
      if (colourful(line[x])) {
        ++colour[distance];
        ++colours;
      } else {
        ++grey[distance];
        ++greys;
      }
    }
  }
  const int *counts = greys > 0 ? grey : colour;
  const int wanted = static_cast<int>(std::ceil(kContrastShare * (greys > 0 ? greys : colours)));
  int seen = 0;
  for (int distance = 0; distance < 256; ++distance) {
    seen += counts[distance];
    if (seen >= wanted && seen > 0)
      return distance;
  }
  return 0;
}

// The pane and the name in `grey`, the header band alone, in its own rows:
// the rows of `rgb` from `bandTop` on.
HeaderName findInBand(const Grey &grey, const QImage &rgb, int bandTop, double scale)
{
  HeaderName found;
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
  std::vector<int> rowCount(static_cast<size_t>(grey.height));
  for (int y = 0; y < grey.height; ++y)
    for (int x = left; x < grey.width; ++x)
      if (std::abs(grey.at(x, y) - background) > kInk) {
        ink[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)] = true;
        ++rowCount[static_cast<size_t>(y)];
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

  // What stands around it: left of the text, the pane shows its background
  // alone, but for the rule under the header, which crosses the whole pane.
  // A pop-up's or a menu's side over the pane is either ink there or, when
  // it runs down the whole header, the edge the pane was found at, which then
  // cuts the name. The name's drawing begins where its ink does, or further
  // left with the smoothing of its first strokes and the pale parts of a
  // pictogram: at the first column next to it that is background.
  bool inkBefore = false;
  std::vector<bool> plainBefore(static_cast<size_t>(std::max(0, text.first - left)), true);
  for (int y = 0; y < grey.height; ++y) {
    if (rowCount[static_cast<size_t>(y)] > kRuleShare * paneWidth)
      continue;
    const std::uint8_t *row = grey.row(y);
    for (int x = left; x < text.first; ++x) {
      const int distance = std::abs(row[x] - background);
      inkBefore = inkBefore || distance > kInk;
      if (distance > kPlainSpread)
        plainBefore[static_cast<size_t>(x - left)] = false;
    }
  }
  int start = text.first;
  while (start > left && !plainBefore[static_cast<size_t>(start - 1 - left)])
    --start;
  const bool backgroundBefore = std::all_of(plainBefore.begin(), plainBefore.begin() + (start - left), [](bool plain) { return plain; });
  const int margin = start - left;
  const bool cut = margin < kLeastMargin * em;
  found.contrast = contrastOf(rgb, bandTop, found.line, background);
  found.covered = inkBefore || cut || found.contrast < kCoveredContrast;
  found.atMargin = backgroundBefore && !cut && margin <= kMostMargin * em;
  return found;
}

} // namespace

HeaderName findHeaderName(const QImage &strip, double scale, int bandHeight)
{
  HeaderName found;
  if (strip.width() < 8 || strip.height() < 8 || bandHeight < 8)
    return found;
  const QImage rgb = strip.convertToFormat(QImage::Format_RGB32);
  const double em = kEm * scale;
  // Most windows have their columns from the top, which settles it at once;
  // only a window without a divider in its first rows has the rest of the
  // strip looked at.
  const int firstRows = std::min({rgb.height(), bandHeight, std::max(2, static_cast<int>(kRegionBelow * em))});
  const int top = hasDivider(rgb, 0, firstRows) ? 0 : headerTopOf(rgb, em);
  const Grey band = greyOf(rgb, top, std::min(bandHeight, rgb.height() - top));
  if (band.height < 8)
    return found;
  found = findInBand(band, rgb, top, scale);
  found.band = QRect(0, top, band.width, band.height);
  found.line.translate(0, top);
  found.crop.translate(0, top);
  return found;
}
