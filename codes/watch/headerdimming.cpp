#include "codes/watch/headerdimming.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Greys this far from the background are ink, as the finder judges them; a
// tone this much lighter is lighter, not the same.
constexpr int kInk = 40;
constexpr int kLighter = 8;

} // namespace

bool HeaderDimming::tonesOf(const QImage &crop, Tones *tones)
{
  const QImage rgb = crop.convertToFormat(QImage::Format_RGB32);
  std::vector<int> greys;
  greys.reserve(static_cast<size_t>(rgb.width()) * static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      greys.push_back(qGray(line[x]));
  }
  if (greys.empty())
    return false;
  std::vector<int> sorted = greys;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  const int background = sorted[sorted.size() / 2];
  std::vector<int> ink;
  for (const int grey : greys)
    if (std::abs(grey - background) > kInk)
      ink.push_back(grey);
  if (ink.empty())
    return false;
  // The ink's own grey: the far end of it, past the smoothed edges.
  std::sort(ink.begin(), ink.end(), [background](int a, int b) { return std::abs(a - background) > std::abs(b - background); });
  ink.resize(std::max<size_t>(1, ink.size() / 10));
  std::nth_element(ink.begin(), ink.begin() + static_cast<long>(ink.size() / 2), ink.end());
  *tones = {background, ink[ink.size() / 2]};
  return true;
}

bool HeaderDimming::dimmed(quintptr window, const QImage &crop)
{
  if (window != m_window) {
    m_window = window;
    m_known = false;
  }
  Tones now;
  if (!tonesOf(crop, &now))
    return false;
  if (!m_known) {
    m_clear = now;
    m_known = true;
    return false;
  }
  const bool lighter = now.background > m_clear.background + kLighter || now.ink > m_clear.ink + kLighter;
  if (!lighter && now.contrast() < kDimmedShare * m_clear.contrast())
    return true;
  // The clearest header stays the measure, so that a layer that fades in
  // over several passes is still told; another theme starts a new measure.
  if (lighter || now.contrast() > m_clear.contrast())
    m_clear = now;
  return false;
}
