#include "codes/recognition/pictograms.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// A pixel counts as colourful when its channels differ by this much (out of
// 255); anti-aliased grey text stays far below it.
constexpr int kColourful = 60;
// A pixel counts as ink when it differs this much from the background.
constexpr int kInk = 40;

int spread(QRgb pixel)
{
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  return std::max({r, g, b}) - std::min({r, g, b});
}

int distance(QRgb a, QRgb b)
{
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb medianColour(const QImage &image)
{
  std::vector<int> reds, greens, blues;
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      reds.push_back(qRed(line[x]));
      greens.push_back(qGreen(line[x]));
      blues.push_back(qBlue(line[x]));
    }
  }
  const auto middle = [](std::vector<int> &v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return qRgb(middle(reds), middle(greens), middle(blues));
}

} // namespace

QImage withoutPictograms(const QImage &capture)
{
  if (capture.width() < 2 || capture.height() < 2)
    return capture;
  QImage image = capture.convertToFormat(QImage::Format_RGB32);
  const QRgb background = medianColour(image);

  // The colourful ink, and how much of all the ink it is.
  cv::Mat colourful(image.height(), image.width(), CV_8U, cv::Scalar(0));
  long ink = 0, colourInk = 0;
  int inkTop = image.height(), inkBottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (distance(line[x], background) <= kInk)
        continue;
      ++ink;
      inkTop = std::min(inkTop, y);
      inkBottom = std::max(inkBottom, y);
      if (spread(line[x]) >= kColourful) {
        ++colourInk;
        colourful.at<uchar>(y, x) = 255;
      }
    }
  }
  // A name drawn in colour has next to no grey ink; a grey name beside a
  // pictogram has plenty, even where the pictogram's filled shape outweighs
  // the strokes of the text.
  if (colourInk == 0 || (ink - colourInk) * 4 < colourInk)
    return capture;

  // Blobs of colour about a character's size: a pictogram is drawn about as
  // tall as the text, and its parts (petals, eyes) close up once grown a
  // little.
  const int textHeight = inkBottom - inkTop + 1;
  cv::Mat grown;
  const int reach = std::max(1, textHeight / 8);
  cv::dilate(colourful, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(grown, labels, stats, centroids, 8, CV_32S);
  QPainter painter(&image);
  bool painted = false;
  for (int i = 1; i < count; ++i) {
    const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT), width = stats.at<int>(i, cv::CC_STAT_WIDTH);
    if (height < textHeight / 2 || width < textHeight / 3 || width > 3 * textHeight)
      continue; // a dot or a line of colour, or a coloured run of text
    painter.fillRect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), width, height, QColor(background));
    painted = true;
  }
  painter.end();
  return painted ? image : capture;
}
