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

QByteArray readWhole(const QString &path)
{
  QFile file(path);
  if (!file.exists())
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 is missing.")
                            .arg(QDir::toNativeSeparators(path)).toStdString());
  if (!file.open(QIODevice::ReadOnly))
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 cannot be read (%2).")
                            .arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
  return file.readAll();
}

void checkDigest(const QByteArray &bytes, const char *expected, const QString &path)
{
  const QByteArray actual = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  if (actual != QByteArray(expected))
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 is not the file this "
                                       "program was built with (wrong SHA-256 checksum).")
                            .arg(QDir::toNativeSeparators(path)).toStdString());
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
  return {cv::Rect(left, top, right - left + 1, textHeight), cv::Rect(x0, y0, x1 - x0, y1 - y0)};
}

// A Chinese character, like the other wide forms (fullwidth letters,
// pictograms, and the symbols that Chinese fonts draw an em wide, as ★ and
// ①), is about as wide as it is tall.
bool isWide(uint codePoint)
{
  return (codePoint >= 0x2460 && codePoint <= 0x27bf) || (codePoint >= 0x2b00 && codePoint <= 0x2bff) || (codePoint >= 0x2e80 && codePoint <= 0xa4cf) || (codePoint >= 0xac00 && codePoint <= 0xd7a3) ||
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
                            .arg(QDir::toNativeSeparators(path), firstLine(e.what())).toStdString());
  }
  // The first pass sets the network up (about 0.1 s); it is taken here, where
  // a model OpenCV cannot run also shows.
  try {
    const int shape[] = {1, 3, kHeight, width};
    const cv::Mat out = forward(net, cv::Mat(4, shape, CV_32F, cv::Scalar(0)));
    if (out.dims != 3 || out.size[0] != 1 || out.size[1] != width / 8 || out.size[2] != kClasses)
      throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 does not give %2 classes "
                                         "over %3 steps.")
                              .arg(QDir::toNativeSeparators(path)).arg(kClasses).arg(width / 8).toStdString());
  } catch (const cv::Exception &e) {
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: OpenCV cannot run %1 (%2).")
                            .arg(QDir::toNativeSeparators(path), firstLine(e.what())).toStdString());
  }
  return net;
}

} // namespace

struct LocalOcr::Model
{
  cv::dnn::Net wide;
  cv::dnn::Net narrow;
  QStringList characters; // by class; class 0, the blank, is empty
  std::vector<bool> isWordCharacter; // by class: a letter or a digit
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
  model->characters.reserve(kClasses);
  model->characters.append(QString());
  for (const QByteArray &line : dictionaryBytes.split('\n'))
    model->characters.append(QString::fromUtf8(line).remove(QLatin1Char('\r')));
  while (model->characters.size() > kDictionaryLines + 1 && model->characters.last().isEmpty())
    model->characters.removeLast();
  if (model->characters.size() != kDictionaryLines + 1)
    throw LocalOcrError(QStringLiteral("The local recognition engine is not available: %1 does not hold %2 lines.")
                            .arg(QDir::toNativeSeparators(dictionaryPath)).arg(kDictionaryLines).toStdString());
  model->characters.append(QStringLiteral(" "));
  for (const QString &character : qAsConst(model->characters)) {
    const QVector<uint> codePoints = character.toUcs4();
    model->isWordCharacter.push_back(!codePoints.isEmpty() && QChar::isLetterOrNumber(codePoints.first()));
  }

  // OpenCV's importer reports every layer it maps at its informational level;
  // only its errors are of interest here.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  model->wide = loadNet(wideBytes, widePath, kWidth);
  model->narrow = loadNet(narrowBytes, narrowPath, kNarrowWidth);
  return std::unique_ptr<LocalOcr>(new LocalOcr(std::move(model)));
}

LocalRead LocalOcr::read(const QImage &capture)
{
  if (capture.isNull() || capture.width() < 2 || capture.height() < 2)
    return {};
  const QImage rgb = withoutPictograms(capture).convertToFormat(QImage::Format_RGB888);
  const cv::Mat image(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                      static_cast<size_t>(rgb.bytesPerLine()));
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  const TextArea text = textArea(grey);
  const cv::Rect &area = text.crop;
  if (area.empty())
    return {};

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

  const cv::Mat probabilities = forward(blobWidth == kWidth ? m_model->wide : m_model->narrow, blob);
  const int steps = probabilities.size[1];
  const float *p = probabilities.ptr<float>(0);

  // Greedy CTC: the likeliest class at each step, repeats merged, blanks dropped.
  // The confidence is the mean probability of the letters and digits chosen:
  // the model is least sure of punctuation and spaces ("~", ".", "]"), which
  // names are matched without, and counting them kept one read in seven of
  // right names below the gate. A read of nothing but symbols counts them all.
  LocalRead result;
  double sum = 0, wordSum = 0;
  int count = 0, wordCount = 0;
  int previous = -1;
  for (int t = 0; t < steps; ++t, p += kClasses) {
    const int best = static_cast<int>(std::max_element(p, p + kClasses) - p);
    if (best != 0 && best != previous) {
      const QString &character = m_model->characters.at(best);
      result.text += character;
      sum += p[best];
      ++count;
      if (m_model->isWordCharacter[static_cast<size_t>(best)]) {
        wordSum += p[best];
        ++wordCount;
      }
    }
    previous = best;
  }
  result.text = result.text.trimmed();
  result.confidence = (wordCount ? wordSum / wordCount : count ? sum / count : 0.0) * widthFit(result.text, text.ink);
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
