#include "codes/recognition/localocr.h"

#include "codes/recognition/pictograms.h"
#include "velinde_model_digest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <optional>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// The models' fixed inputs (the rewrite fixes them) and output. Lines up to
// kNarrowWidth go to the narrow model, which takes half the time; longer ones
// to the wide one, squeezed to kWidth if need be.
constexpr int kHeight = 48;
constexpr int kWidth = 320;
constexpr int kNarrowWidth = 160;
constexpr int kClasses = 6625; // blank, 6623 dictionary lines, space
constexpr int kDictionaryLines = kClasses - 2;

// How the text is found in a capture: pixels this far from the background
// grey belong to it, and the crop keeps some background around it, as the
// model saw in training.
constexpr int kInkThreshold = 40;
constexpr double kMarginAboveBelow = 0.3; // of the text's height
constexpr double kMarginSides = 0.25;     // of the crop's height

// A read's width in ems (see widthFit): a narrow character's, and the ink
// beyond the read's characters that still counts as filled.
constexpr double kNarrowCharacterWidth = 0.55;
constexpr double kWidthSlack = 0.6;
constexpr double kNarrowSlack = 0.2;

// A read is held below any gate (multiplied by kDoubt) when it may be wrong
// however sure the model is of its characters: when ink is left with no
// character read near it (further than kUnreadInk ems from every one), when a
// letter or digit is also taken for a symbol (with kSymbolDoubt or more), or
// when a cut name's ellipsis and its last character cannot be told apart.
constexpr double kDoubt = 0.95;
constexpr double kUnreadInk = 0.8;
constexpr double kSymbolDoubt = 0.005;

// A chat program's "…" where it cuts a name: three dots of at most
// kDotSize ems, at most kDotGap ems apart.
constexpr double kDotSize = 0.25;
constexpr double kDotGap = 0.35;

// 一 and the dashes are each one horizontal stroke, and the model takes one
// for another. What tells them apart, in ems of the ink of the Chinese
// characters beside them (strokeAt), as WenQuanYi Zen Hei and Noto Sans CJK
// SC draw them at 14 to 40 pixels, light and dark:
//   一  0.875 to 1.15 long (two in a row may touch), 0.072 to 0.115 thick,
//      its middle 0.40 to 0.52 down from the characters' top;
//   —  0.94 to 1.09 long but a hairline, 0.034 to 0.039 thick, in
//      WenQuanYi; 0.79 to 0.90 long and low, 0.57 to 0.64 down, in Noto;
//   －  0.41 to 0.53 long in WenQuanYi, with 0.18 or more space at its
//      sides; 0.71 to 0.82 long in Noto, as high as 一;
//   –  0.44 to 0.67 long; -  0.09 to 0.40 long; both 0.53 or more down.
// A dash is short, thin or low; 一 long, thick and high; a stroke between
// the two is not told.
constexpr double kStrokeHeight = 0.2; // the most a column of a stroke holds
constexpr double kDashLength = 0.84;
constexpr double kDashThickness = 0.05;
constexpr double kDashMiddle = 0.56;
constexpr double kOneLength = 0.87;
constexpr double kOneThickness = 0.06;
constexpr double kOneMiddle = 0.535;
// Which dash: — and Noto's － are longer than kLongDash, — is the low or thin
// one; WenQuanYi's － leaves kDashSpace or more at its sides, which – and -
// do not. The dictionary has no –, which reads as -.
constexpr double kLongDash = 0.7;
constexpr double kDashSpace = 0.15;

QByteArray readWhole(const QString &path)
{
  QFile file(path);
  if (!file.exists())
    throw LocalOcrError(
        QStringLiteral("The local recognition engine is not available: %1 is missing.").arg(QDir::toNativeSeparators(path)).toStdString());
  if (!file.open(QIODevice::ReadOnly))
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 cannot be read (%2).")
                            .arg(QDir::toNativeSeparators(path), file.errorString())
                            .toStdString());
  return file.readAll();
}

void checkDigest(const QByteArray &bytes, const char *expected, const QString &path)
{
  const QByteArray actual = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  if (actual != QByteArray(expected))
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 is not the file this "
                                       "program was built with (wrong SHA-256 checksum).")
                            .arg(QDir::toNativeSeparators(path))
                            .toStdString());
}

QString firstLine(const char *text)
{
  const QString all = QString::fromLocal8Bit(text).trimmed();
  return all.left(all.indexOf(QLatin1Char('\n'))).trimmed();
}

int medianGrey(const cv::Mat &grey)
{
  int histogram[256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar *row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x)
      ++histogram[row[x]];
  }
  const long half = (static_cast<long>(grey.total()) + 1) / 2;
  long seen = 0;
  for (int value = 0; value < 256; ++value) {
    seen += histogram[value];
    if (seen >= half)
      return value;
  }
  return 255;
}

// Where the text is in a capture: its ink, and the crop the model reads,
// the ink with margins. Both empty when the capture is all background.
struct TextArea
{
  cv::Rect ink;
  cv::Rect crop;
  int background = 0;
};

TextArea textArea(const cv::Mat &grey)
{
  const int background = medianGrey(grey);
  int top = -1, bottom = -1, left = grey.cols, right = -1;
  for (int y = 0; y < grey.rows; ++y) {
    const uchar *row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x) {
      if (std::abs(row[x] - background) > kInkThreshold) {
        if (top < 0)
          top = y;
        bottom = y;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  if (top < 0)
    return {};
  const int textHeight = bottom - top + 1;
  const int margin = static_cast<int>(std::lround(kMarginAboveBelow * textHeight));
  const int y0 = std::max(0, top - margin);
  const int y1 = std::min(grey.rows, bottom + 1 + margin);
  const int side = static_cast<int>(std::lround(kMarginSides * (y1 - y0)));
  const int x0 = std::max(0, left - side);
  const int x1 = std::min(grey.cols, right + 1 + side);
  return {cv::Rect(left, top, right - left + 1, textHeight), cv::Rect(x0, y0, x1 - x0, y1 - y0), background};
}

// A Chinese character, like the other wide forms (fullwidth letters,
// pictograms, and the symbols that Chinese fonts draw an em wide, as ★, ①
// and —), is about as wide as it is tall.
bool isWide(uint codePoint)
{
  return codePoint == 0x2014 || (codePoint >= 0x2460 && codePoint <= 0x27bf) || (codePoint >= 0x2b00 && codePoint <= 0x2bff) ||
         (codePoint >= 0x2e80 && codePoint <= 0xa4cf) || (codePoint >= 0xac00 && codePoint <= 0xd7a3) ||
         (codePoint >= 0xf900 && codePoint <= 0xfaff) || (codePoint >= 0xfe30 && codePoint <= 0xfe4f) ||
         (codePoint >= 0xff00 && codePoint <= 0xff60) || (codePoint >= 0xffe0 && codePoint <= 0xffe6) || codePoint >= 0x1f000;
}

// How far a read can be trusted to hold every character of the ink, from 1
// down. The model can drop a character it is unsure of (a small, blurred
// glyph, or one beside a pictogram) and stay sure of the rest; what shows it
// is ink that the read's characters do not fill. With a wide character in the
// read, the ink is about as tall as one em; each wide character takes about
// an em, any other about half of one, and their spread is allowed for. A
// read without wide characters is not judged: its ink height says too little
// of its width.
double widthFit(const QString &text, const cv::Rect &ink)
{
  int wide = 0, narrow = 0;
  for (const uint codePoint : text.toUcs4())
    (isWide(codePoint) ? wide : narrow) += 1;
  if (wide == 0 || ink.height <= 0)
    return 1.0;
  const double measured = static_cast<double>(ink.width) / ink.height; // in ems
  const double explained = wide + kNarrowCharacterWidth * narrow;
  const double allowed = kWidthSlack + kNarrowSlack * narrow;
  return measured - explained > allowed ? explained / measured : 1.0;
}

// Where a trailing "…" begins in the ink (`mask`, the ink's pixels), or -1:
// the three parts that end furthest right are dots of a size on one line,
// evenly spaced, with nothing else in their columns or after them. The
// ellipsis of Chinese fonts sits mid-height, that of Latin ones on the
// baseline; four dots, as in 杰, have a character above them.
int ellipsisStart(const cv::Mat &mask, const cv::Rect &ink)
{
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask(ink), labels, stats, centroids, 8, CV_32S);
  if (count < 4)
    return -1;
  const auto left = [&](int i) { return stats.at<int>(i, cv::CC_STAT_LEFT); };
  const auto right = [&](int i) { return left(i) + stats.at<int>(i, cv::CC_STAT_WIDTH); };
  const auto top = [&](int i) { return stats.at<int>(i, cv::CC_STAT_TOP); };
  const auto bottom = [&](int i) { return top(i) + stats.at<int>(i, cv::CC_STAT_HEIGHT); };
  std::vector<int> parts;
  for (int i = 1; i < count; ++i)
    parts.push_back(i);
  std::sort(parts.begin(), parts.end(), [&](int a, int b) { return right(a) > right(b); });
  int dots[3] = {parts[2], parts[1], parts[0]};
  std::sort(std::begin(dots), std::end(dots), [&](int a, int b) { return left(a) < left(b); });

  const double em = ink.height;
  const int maxSize = static_cast<int>(kDotSize * em);
  int smallest = 1 << 30, largest = 0;
  for (const int dot : dots) {
    const int width = right(dot) - left(dot), height = bottom(dot) - top(dot);
    if (width > maxSize || height > maxSize)
      return -1;
    smallest = std::min(smallest, width * height);
    largest = std::max(largest, width * height);
    if (std::abs(bottom(dot) - bottom(dots[0])) > std::max(1, height / 2))
      return -1;
  }
  const int gap1 = left(dots[1]) - right(dots[0]), gap2 = left(dots[2]) - right(dots[1]);
  const int maxGap = static_cast<int>(kDotGap * em);
  if (largest > 3 * smallest || gap1 < 1 || gap2 < 1 || gap1 > maxGap || gap2 > maxGap ||
      std::abs(gap1 - gap2) > std::max(2, std::max(gap1, gap2) / 2))
    return -1;
  for (size_t i = 3; i < parts.size(); ++i)
    if (right(parts[i]) > left(dots[0]))
      return -1;
  return ink.x + left(dots[0]);
}

// What the model reads as a chat program's "…".
bool isDotLike(uint codePoint)
{
  switch (codePoint) {
  case '.':
  case ',':
  case 0x00b7:
  case 0x2022:
  case 0x2026:
  case 0x2027:
  case 0x22ef:
  case 0x3001:
  case 0x3002:
  case 0xff0e:
    return true;
  default:
    return false;
  }
}

bool endsDotLike(const QString &text)
{
  const QVector<uint> codePoints = text.toUcs4();
  return !codePoints.isEmpty() && isDotLike(codePoints.last());
}

cv::Mat forward(cv::dnn::Net &net, const cv::Mat &blob)
{
  net.setInput(blob);
  return net.forward();
}

// The bytes that were checked are the bytes that are loaded.
QByteArray readChecked(const QString &path, const char *digest)
{
  QByteArray bytes = readWhole(path);
  checkDigest(bytes, digest, path);
  return bytes;
}

cv::dnn::Net loadNet(const QByteArray &bytes, const QString &path, int width)
{
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(bytes.constData(), static_cast<size_t>(bytes.size()));
  } catch (const cv::Exception &e) {
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: OpenCV cannot load %1 (%2).")
                            .arg(QDir::toNativeSeparators(path), firstLine(e.what()))
                            .toStdString());
  }
  // The first pass sets the network up (about 0.1 s); it is taken here, where
  // a model OpenCV cannot run also shows.
  try {
    const int shape[] = {1, 3, kHeight, width};
    const cv::Mat out = forward(net, cv::Mat(4, shape, CV_32F, cv::Scalar(0)));
    if (out.dims != 3 || out.size[0] != 1 || out.size[1] != width / 8 || out.size[2] != kClasses)
      throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 does not give %2 classes "
                                         "over %3 steps.")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(kClasses)
                              .arg(width / 8)
                              .toStdString());
  } catch (const cv::Exception &e) {
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: OpenCV cannot run %1 (%2).")
                            .arg(QDir::toNativeSeparators(path), firstLine(e.what()))
                            .toStdString());
  }
  return net;
}

// The model's output classes.
struct Classes
{
  QStringList characters;            // by class; class 0, the blank, is empty
  std::vector<bool> isWordCharacter; // by class: a letter or a digit
  // The classes drawn as one horizontal stroke: 一 and the dashes the
  // dictionary holds (-, —, －, and the box-drawing ─; it has no –).
  int one = -1, hyphen = -1, emDash = -1, fullwidthDash = -1, boxLine = -1;

  bool isWord(int index) const { return isWordCharacter[static_cast<size_t>(index)]; }
  bool isStroke(int index) const
  {
    return index > 0 && (index == one || index == hyphen || index == emDash || index == fullwidthDash || index == boxLine);
  }
};

} // namespace

struct LocalOcr::Model
{
  cv::dnn::Net wide;
  cv::dnn::Net narrow;
  Classes classes;
};

LocalOcr::LocalOcr(std::unique_ptr<Model> model)
    : m_model(std::move(model))
{
}

LocalOcr::~LocalOcr() = default;

bool localModelBuilt()
{
  return VELINDE_MODEL_SHA256[0] != '\0';
}

std::unique_ptr<LocalOcr> LocalOcr::load(const QString &dir)
{
  if (!localModelBuilt())
    throw LocalOcrError("The local recognition engine is not available: this program was built without its model.");
  // Every file is checked before any is loaded, which is the slow part.
  const QDir folder(dir);
  const QString dictionaryPath = folder.filePath(QStringLiteral(VELINDE_DICT_FILE));
  const QString widePath = folder.filePath(QStringLiteral(VELINDE_MODEL_FILE));
  const QString narrowPath = folder.filePath(QStringLiteral(VELINDE_NARROW_MODEL_FILE));
  const QByteArray dictionaryBytes = readChecked(dictionaryPath, VELINDE_DICT_SHA256);
  const QByteArray wideBytes = readChecked(widePath, VELINDE_MODEL_SHA256);
  const QByteArray narrowBytes = readChecked(narrowPath, VELINDE_NARROW_MODEL_SHA256);

  auto model = std::make_unique<Model>();
  model->classes.characters.reserve(kClasses);
  model->classes.characters.append(QString());
  for (const QByteArray &line : dictionaryBytes.split('\n'))
    model->classes.characters.append(QString::fromUtf8(line).remove(QLatin1Char('\r')));
  while (model->classes.characters.size() > kDictionaryLines + 1 && model->classes.characters.last().isEmpty())
    model->classes.characters.removeLast();
  if (model->classes.characters.size() != kDictionaryLines + 1)
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 does not hold %2 lines.")
                            .arg(QDir::toNativeSeparators(dictionaryPath))
                            .arg(kDictionaryLines)
                            .toStdString());
  model->classes.characters.append(QStringLiteral(" "));
  for (const QString &character : qAsConst(model->classes.characters)) {
    const QVector<uint> codePoints = character.toUcs4();
    model->classes.isWordCharacter.push_back(!codePoints.isEmpty() && QChar::isLetterOrNumber(codePoints.first()));
  }
  Classes &classes = model->classes;
  classes.one = classes.characters.indexOf(QStringLiteral("一"));
  classes.hyphen = classes.characters.indexOf(QStringLiteral("-"));
  classes.emDash = classes.characters.indexOf(QStringLiteral("—"));
  classes.fullwidthDash = classes.characters.indexOf(QStringLiteral("－"));
  classes.boxLine = classes.characters.indexOf(QStringLiteral("─"));

  // OpenCV's importer reports every layer it maps at its informational level;
  // only its errors are of interest here.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  model->wide = loadNet(wideBytes, widePath, kWidth);
  model->narrow = loadNet(narrowBytes, narrowPath, kNarrowWidth);
  return std::unique_ptr<LocalOcr>(new LocalOcr(std::move(model)));
}

namespace {

// The steps of a read, in the order LocalOcr::read takes them.

// A capture ready for the model: its grey levels, where its text is, and the
// model's input.
struct ModelInput
{
  cv::Mat grey;
  TextArea text;       // the name's, without a cut name's "…"
  int ellipsis = -1;   // the column where a cut name's "…" began; -1 without one
  int scaledWidth = 0; // the text's width in the blob, at most kWidth
  cv::Mat blob;        // 1 × 3 × kHeight × kNarrowWidth or kWidth
};

cv::Mat inkMask(const cv::Mat &grey, int background)
{
  cv::Mat mask;
  cv::absdiff(grey, cv::Scalar(background), mask);
  return mask > kInkThreshold;
}

// Finds the text in the capture, without its colour pictograms and without
// the "…" of a cut name, and makes the model's input of it; nothing when the
// capture is too small or shows no ink.
//
// Beside a "…", the model reads the last character of the name as one of its
// dots or drops it ("Tony的二…" as "Tony的.…"), and reads the dots as
// anything from "." to ".·."; so the dots are painted over in the
// background's colour, the name is read without them, and the "…" the ink
// showed is put back (withEllipsis).
std::optional<ModelInput> modelInput(const QImage &capture)
{
  if (capture.isNull() || capture.width() < 2 || capture.height() < 2)
    return std::nullopt;
  const QImage rgb = withoutPictograms(capture).convertToFormat(QImage::Format_RGB888);
  cv::Mat image(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), static_cast<size_t>(rgb.bytesPerLine()));
  ModelInput input;
  cv::cvtColor(image, input.grey, cv::COLOR_RGB2GRAY);
  input.text = textArea(input.grey);
  if (input.text.crop.empty())
    return std::nullopt;
  input.ellipsis = ellipsisStart(inkMask(input.grey, input.text.background), input.text.ink);
  if (input.ellipsis >= 0) {
    const cv::Rect dots(input.ellipsis, 0, input.text.ink.x + input.text.ink.width - input.ellipsis, image.rows);
    const cv::Scalar colour = cv::mean(image, input.grey == input.text.background);
    image = image.clone();
    image(dots).setTo(colour);
    input.grey(dots).setTo(input.text.background);
    input.text = textArea(input.grey);
    if (input.text.crop.empty())
      return std::nullopt;
  }
  const cv::Rect &area = input.text.crop;

  // The model was trained on images as OpenCV reads them: blue, green, red.
  cv::Mat crop;
  cv::cvtColor(image(area), crop, cv::COLOR_RGB2BGR);
  const double aspect = static_cast<double>(area.width) / area.height;
  const int width = std::clamp(static_cast<int>(std::ceil(kHeight * aspect)), 1, kWidth);
  cv::Mat resized;
  cv::resize(crop, resized, cv::Size(width, kHeight));

  // (x / 255 - 0.5) / 0.5, as planes, and 0 to the right of the text.
  const int blobWidth = width <= kNarrowWidth ? kNarrowWidth : kWidth;
  const int shape[] = {1, 3, kHeight, blobWidth};
  cv::Mat blob(4, shape, CV_32F, cv::Scalar(0));
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kHeight; ++y) {
      float *out = blob.ptr<float>(0, c) + y * blobWidth;
      const uchar *in = resized.ptr<uchar>(y);
      for (int x = 0; x < width; ++x)
        out[x] = static_cast<float>(in[x * 3 + c]) / 127.5f - 1.0f;
    }
  }
  input.scaledWidth = width;
  input.blob = blob;
  return input;
}

// One character the model chose, and where it was read.
struct ReadCharacter
{
  int index; // its class
  double probability;
  double x;        // the middle of its steps, in the capture's columns
  double symbol;   // the likeliest symbol's probability, for a letter or digit
  int first, last; // its steps
};

// Greedy CTC over the model's output: the likeliest class at each step,
// repeats merged, blanks dropped, in reading order. Each character keeps the
// middle of its steps (each a column of eight of the model's pixels), mapped
// back into the capture's columns through the crop it was read from.
std::vector<ReadCharacter> decodeGreedy(const cv::Mat &probabilities, const Classes &classes, const ModelInput &input)
{
  const cv::Rect &area = input.text.crop;
  const int width = input.scaledWidth;
  const int steps = probabilities.size[1];
  const float *p = probabilities.ptr<float>(0);
  const auto column = [&](double step) { return area.x + (8 * step + 4) * area.width / width; };
  std::vector<ReadCharacter> read;
  int previous = -1;
  const auto close = [&](int last) {
    read.back().last = last;
    read.back().x = column((read.back().first + last) / 2.0);
  };
  for (int t = 0; t < steps; ++t, p += kClasses) {
    const int best = static_cast<int>(std::max_element(p, p + kClasses) - p);
    if (best != previous) {
      if (previous > 0)
        close(t - 1);
      if (best != 0) {
        double symbol = 0;
        if (classes.isWord(best))
          for (int c = 1; c < kClasses; ++c)
            if (!classes.isWord(c))
              symbol = std::max(symbol, static_cast<double>(p[c]));
        read.push_back({best, p[best], 0, symbol, t, t});
      }
    }
    previous = best;
  }
  if (previous > 0)
    close(steps - 1);
  return read;
}

// The rows of the wide letters' ink (Chinese characters, which are about an
// em tall), in whose ems a stroke is measured: the ink in the middle columns
// of each wide letter read that is not itself a stroke. Empty when the read
// has none. The ink of the whole line would take in the descenders of Latin
// letters.
cv::Range wideLetterRows(const std::vector<ReadCharacter> &read, const Classes &classes, const ModelInput &input)
{
  const cv::Rect &ink = input.text.ink;
  const double halfWidth = 0.35 * ink.height;
  int top = -1, bottom = -1;
  for (const ReadCharacter &character : read) {
    const QVector<uint> codePoints = classes.characters.at(character.index).toUcs4();
    if (codePoints.isEmpty() || !isWide(codePoints.first()) || !classes.isWord(character.index) || classes.isStroke(character.index))
      continue;
    const int x0 = std::max(ink.x, static_cast<int>(std::lround(character.x - halfWidth)));
    const int x1 = std::min(ink.x + ink.width, static_cast<int>(std::lround(character.x + halfWidth)) + 1);
    for (int y = ink.y; y < ink.y + ink.height; ++y) {
      const uchar *row = input.grey.ptr<uchar>(y);
      for (int x = x0; x < x1; ++x) {
        if (std::abs(row[x] - input.text.background) > kInkThreshold) {
          if (top < 0 || y < top)
            top = y;
          bottom = std::max(bottom, y);
          break;
        }
      }
    }
  }
  return top < 0 ? cv::Range() : cv::Range(top, bottom + 1);
}

// A horizontal stroke in the ink, in ems of the wide letters around it.
struct Stroke
{
  double length;
  double thickness; // the weight of its ink, as rows of full ink
  double middle;    // its ink's centre, down from the top of the letters
  double space;     // the narrower space beside it; -1 with ink on neither side
};

// The stroke at column `x`: the run of columns nearest it (containing it, or
// within a quarter of an em) whose ink is one band of at most kStrokeHeight
// ems, each band touching the next. Nothing where there is none: the ink
// there is a character of more strokes.
std::optional<Stroke> strokeAt(double x, const cv::Range &letters, const ModelInput &input)
{
  const cv::Rect &ink = input.text.ink;
  const int background = input.text.background;
  const double em = letters.size();
  const int maxHeight = static_cast<int>(std::max(3.0, kStrokeHeight * em));
  // Per column of the ink: the first and last row of ink, and whether it is
  // one band of a stroke's height.
  std::vector<int> top(static_cast<size_t>(ink.width), -1), bottom(top);
  std::vector<bool> flat(top.size(), false);
  double contrast = 1;
  for (int i = 0; i < ink.width; ++i) {
    int bands = 0;
    bool inBand = false;
    for (int y = ink.y; y < ink.y + ink.height; ++y) {
      const int distance = std::abs(input.grey.at<uchar>(y, ink.x + i) - background);
      contrast = std::max(contrast, static_cast<double>(distance));
      const bool isInk = distance > kInkThreshold;
      if (isInk) {
        if (top[i] < 0)
          top[i] = y;
        bottom[i] = y;
        bands += !inBand;
      }
      inBand = isInk;
    }
    flat[i] = bands == 1 && bottom[i] - top[i] < maxHeight;
  }
  int left = -1, right = -1;
  double nearest = 0.25 * em;
  for (int i = 0; i < ink.width;) {
    if (!flat[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < ink.width && flat[j + 1] && top[j + 1] <= bottom[j] + 1 && bottom[j + 1] >= top[j] - 1)
      ++j;
    const double from = ink.x + i, to = ink.x + j;
    const double distance = x < from ? from - x : x > to ? x - to : 0;
    if (j > i && distance <= nearest) {
      nearest = distance;
      left = i;
      right = j;
    }
    i = j + 1;
  }
  if (left < 0)
    return std::nullopt;

  // Its weight and centre over its middle half, clear of the ends' smoothing.
  double weight = 0, moment = 0;
  const int from = left + (right - left) / 4, to = right - (right - left) / 4;
  for (int i = from; i <= to; ++i) {
    for (int y = ink.y; y < ink.y + ink.height; ++y) {
      const double share = std::abs(input.grey.at<uchar>(y, ink.x + i) - background) / contrast;
      weight += share;
      moment += share * (y + 0.5);
    }
  }
  int before = left - 1, after = right + 1;
  while (before >= 0 && top[before] < 0)
    --before;
  while (after < ink.width && top[after] < 0)
    ++after;
  double space = -1;
  if (before >= 0)
    space = left - 1 - before;
  if (after < ink.width)
    space = space < 0 ? after - right - 1 : std::min(space, static_cast<double>(after - right - 1));
  return Stroke{(right - left + 1) / em, weight / (to - from + 1) / em, (moment / weight - letters.start) / em,
                space < 0 ? -1 : space / em};
}

enum class StrokeIs { One, Dash, Untold };

StrokeIs judgeStroke(const Stroke &stroke)
{
  if (stroke.length <= kDashLength || stroke.thickness <= kDashThickness || stroke.middle >= kDashMiddle)
    return StrokeIs::Dash;
  if (stroke.length >= kOneLength && stroke.thickness >= kOneThickness && stroke.middle <= kOneMiddle)
    return StrokeIs::One;
  return StrokeIs::Untold;
}

int dashClass(const Stroke &stroke, const Classes &classes)
{
  if (stroke.length >= kLongDash)
    return stroke.middle >= kDashMiddle || stroke.thickness <= kDashThickness ? classes.emDash : classes.fullwidthDash;
  return stroke.space >= kDashSpace ? classes.fullwidthDash : classes.hyphen;
}

// Tells 一 from a dash where the model read either, by the stroke's pixels:
// the model sees a stroke, but little of which stroke it is ("李四－物流" as
// 李四一物流, "李一一" as 李——). A stroke the pixels show to be a dash is
// read as that dash. One they show to be 一 is read as 一, but the pixels
// add nothing to the model's certainty of it: beside characters shorter than
// most (二, 三, 王) a － measures as long as 一. So 一 the model read stays as
// sure as the model was, and a dash it read as 一 makes the read doubtful, as
// does a stroke the pixels cannot tell; true then. Only judged where wide
// letters beside the stroke give the em.
bool tellOneFromDashes(std::vector<ReadCharacter> &read, const cv::Mat &probabilities, const Classes &classes, const ModelInput &input)
{
  if (std::none_of(read.begin(), read.end(), [&](const ReadCharacter &c) { return classes.isStroke(c.index); }))
    return false;
  const cv::Range letters = wideLetterRows(read, classes, input);
  if (letters.empty())
    return false;
  const float *p = probabilities.ptr<float>(0);
  const auto likeliest = [&](const ReadCharacter &character, int index) {
    double most = 0;
    for (int t = character.first; t <= character.last; ++t)
      most = std::max(most, static_cast<double>(p[static_cast<size_t>(t) * kClasses + static_cast<size_t>(index)]));
    return most;
  };
  bool doubtful = false;
  for (ReadCharacter &character : read) {
    if (!classes.isStroke(character.index))
      continue;
    const std::optional<Stroke> stroke = strokeAt(character.x, letters, input);
    if (!stroke)
      continue;
    switch (judgeStroke(*stroke)) {
    case StrokeIs::Dash:
      character.index = dashClass(*stroke, classes);
      character.probability = likeliest(character, character.index);
      character.symbol = 0;
      break;
    case StrokeIs::One:
      if (character.index != classes.one) {
        character.index = classes.one;
        character.probability = likeliest(character, classes.one);
        doubtful = true;
      }
      break;
    case StrokeIs::Untold:
      doubtful = true;
      break;
    }
  }
  return doubtful;
}

// The read's text, with a cut name's ellipsis put back as one "…", and what
// the later steps judge the name by.
struct NameRead
{
  QString text;               // untrimmed; ends in "…" for a cut name
  QString name;               // the text without that "…"
  std::vector<double> readAt; // the columns of its characters
  bool doubtful = false;      // its end may be a dot of the name or of an ellipsis
};

// Puts back the "…" of a cut name, which the model did not see
// (modelInput); a name whose last character was read as a dot is doubtful
// then, since the dot may be one of the ellipsis the ink did not show as
// such. Without one, dots at the end that the ink does not show as an
// ellipsis make the read doubtful.
NameRead withEllipsis(const std::vector<ReadCharacter> &read, const Classes &classes, const ModelInput &input)
{
  NameRead result;
  for (const ReadCharacter &character : read) {
    result.text += classes.characters.at(character.index);
    result.readAt.push_back(character.x);
  }
  if (input.ellipsis >= 0) {
    result.text = result.text.trimmed();
    result.doubtful = result.text.isEmpty() || endsDotLike(result.text);
    result.name = result.text;
    result.text += QChar(0x2026);
  } else {
    const QString trimmed = result.text.trimmed();
    result.doubtful = trimmed.endsWith(QChar(0x2026)) || (endsDotLike(trimmed) && endsDotLike(trimmed.chopped(1)));
    result.name = result.text;
  }
  return result;
}

// Whether the name's ink holds a column further than kUnreadInk ems from
// every character read: a character the model dropped. Only judged where a
// wide character in the name gives the em.
bool leavesInkUnread(const NameRead &read, const ModelInput &input)
{
  const cv::Rect &nameInk = input.text.ink;
  const double em = nameInk.height;
  bool anyWide = false;
  for (const uint codePoint : read.name.toUcs4())
    anyWide = anyWide || isWide(codePoint);
  if (!anyWide || read.readAt.empty() || nameInk.width <= 0)
    return false;
  const cv::Mat inkColumns = input.grey(nameInk);
  for (int x = 0; x < nameInk.width; ++x) {
    const double at = nameInk.x + x;
    double nearest = 1e9;
    for (const double centre : read.readAt)
      nearest = std::min(nearest, std::abs(centre - at));
    if (nearest <= kUnreadInk * em)
      continue;
    for (int y = 0; y < inkColumns.rows; ++y)
      if (std::abs(inkColumns.at<uchar>(y, x) - input.text.background) > kInkThreshold)
        return true;
  }
  return false;
}

// Whether the name's only letter or digit is a Latin letter whose capital
// and small forms differ in size alone: with no other letter to measure it
// by, the model guesses its case ("【V…" read as "[v…").
bool caseUnseen(const QString &name)
{
  QString letters;
  for (const QChar c : name)
    if (c.isLetterOrNumber())
      letters += c;
  return letters.size() == 1 && QStringLiteral("cosuvwxzCOSUVWXZ").contains(letters.front());
}

// Whether a small Latin letter read reaches below the line where the others
// end, or one with a tail does not: the model can miss a faint tail ("Tony"
// drawn small under Wine's smoothing read as "Tonv"). The line is where the
// small letters without tails end; each letter is measured in a narrow band
// of columns around its middle, so that its neighbours stay out. Judged only
// with two such letters or more to find the line by.
bool tailsDisagree(const std::vector<ReadCharacter> &read, const Classes &classes, const ModelInput &input)
{
  static const QString untailed = QStringLiteral("acemnorsuvwxz"), tailed = QStringLiteral("gjpqy");
  const cv::Rect &ink = input.text.ink;
  const int half = std::max(1, static_cast<int>(std::lround(0.12 * ink.height)));
  const auto bottomAt = [&](double x) {
    const int x0 = std::max(ink.x, static_cast<int>(std::lround(x)) - half);
    const int x1 = std::min(ink.x + ink.width, static_cast<int>(std::lround(x)) + half + 1);
    for (int y = ink.y + ink.height - 1; y >= ink.y; --y) {
      const uchar *row = input.grey.ptr<uchar>(y);
      for (int c = x0; c < x1; ++c)
        if (std::abs(row[c] - input.text.background) > kInkThreshold)
          return y;
    }
    return -1;
  };
  std::vector<int> lineBottoms;
  std::vector<std::pair<bool, int>> letters; // tailed, bottom
  for (const ReadCharacter &character : read) {
    const QString &text = classes.characters.at(character.index);
    if (text.size() != 1 || (!untailed.contains(text.front()) && !tailed.contains(text.front())))
      continue;
    const int bottom = bottomAt(character.x);
    if (bottom < 0)
      continue;
    const bool hasTail = tailed.contains(text.front());
    letters.emplace_back(hasTail, bottom);
    if (!hasTail)
      lineBottoms.push_back(bottom);
  }
  if (lineBottoms.size() < 2)
    return false;
  std::nth_element(lineBottoms.begin(), lineBottoms.begin() + static_cast<long>(lineBottoms.size() / 2), lineBottoms.end());
  const int line = lineBottoms[lineBottoms.size() / 2];
  const int below = std::max(2, static_cast<int>(std::lround(0.1 * ink.height)));
  for (const auto &[hasTail, bottom] : letters)
    if (hasTail != (bottom >= line + below))
      return true;
  return false;
}

// How sure the model is of the characters it chose, 0 to 1 (0 for none):
// the mean probability of the letters and digits, held to that of a letter
// also taken for a symbol.
//
// The model is least sure of punctuation and spaces ("~", ".", "]"), which
// names are matched without, and counting them kept one read in seven of
// right names below the gate. A read of nothing but symbols counts them all.
// A letter also taken for a symbol (一 for a dash) makes or breaks the
// name's key alone, so the read is held to that letter's probability.
double characterConfidence(const std::vector<ReadCharacter> &read, const Classes &classes)
{
  double sum = 0, wordSum = 0, weakest = 1;
  int count = 0, wordCount = 0;
  for (const ReadCharacter &character : read) {
    sum += character.probability;
    ++count;
    if (classes.isWord(character.index)) {
      wordSum += character.probability;
      ++wordCount;
      if (character.symbol >= kSymbolDoubt)
        weakest = std::min(weakest, character.probability);
    }
  }
  const double mean = wordCount ? wordSum / wordCount : count ? sum / count : 0.0;
  return std::min(mean, weakest);
}

// The read with each one-stroke character as sure as the model was of any
// of the stroke classes at its steps: how sure the read is but for which
// stroke each is.
std::vector<ReadCharacter> strokesAsOne(std::vector<ReadCharacter> read, const cv::Mat &probabilities, const Classes &classes)
{
  const float *p = probabilities.ptr<float>(0);
  const int strokes[] = {classes.one, classes.hyphen, classes.emDash, classes.fullwidthDash, classes.boxLine};
  for (ReadCharacter &character : read) {
    if (!classes.isStroke(character.index))
      continue;
    double most = 0;
    for (int t = character.first; t <= character.last; ++t) {
      double sum = 0;
      for (const int stroke : strokes)
        if (stroke > 0)
          sum += static_cast<double>(p[static_cast<size_t>(t) * kClasses + static_cast<size_t>(stroke)]);
      most = std::max(most, sum);
    }
    character.probability = std::min(1.0, most);
    character.symbol = 0;
  }
  return read;
}

} // namespace

LocalRead LocalOcr::read(const QImage &capture)
{
  const std::optional<ModelInput> input = modelInput(capture);
  if (!input)
    return {};
  const cv::Mat probabilities = forward(input->blob.size[3] == kWidth ? m_model->wide : m_model->narrow, input->blob);
  std::vector<ReadCharacter> characters = decodeGreedy(probabilities, m_model->classes, *input);
  const bool strokeDoubtful = tellOneFromDashes(characters, probabilities, m_model->classes, *input);
  const NameRead name = withEllipsis(characters, m_model->classes, *input);
  const bool otherwiseDoubtful = name.doubtful || caseUnseen(name.name) || leavesInkUnread(name, *input) ||
                                 tailsDisagree(characters, m_model->classes, *input);

  // A read that may be wrong however sure the model is of its characters is
  // held below any gate.
  LocalRead result;
  result.text = name.text.trimmed();
  const double fit = widthFit(name.name.trimmed(), input->text.ink) * (otherwiseDoubtful ? kDoubt : 1.0);
  result.confidence = characterConfidence(characters, m_model->classes) * fit * (strokeDoubtful ? kDoubt : 1.0);
  result.besideStrokes = std::any_of(characters.begin(), characters.end(),
                                     [this](const ReadCharacter &c) { return m_model->classes.isStroke(c.index); })
                             ? characterConfidence(strokesAsOne(characters, probabilities, m_model->classes), m_model->classes) * fit
                             : result.confidence;
  return result;
}

QString defaultLocalModelDir()
{
  const QDir programDir(QCoreApplication::applicationDirPath());
  // Beside the program (the build tree, Windows), or the shared data of an
  // installation whose program is in bin/ or lib/velinde/.
  const QStringList candidates = {programDir.filePath(QStringLiteral("models")),
                                  QDir::cleanPath(programDir.filePath(QStringLiteral("../share/velinde/models"))),
                                  QDir::cleanPath(programDir.filePath(QStringLiteral("../../share/velinde/models")))};
  for (const QString &dir : candidates)
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral(VELINDE_MODEL_FILE))))
      return dir;
  return candidates.first();
}
