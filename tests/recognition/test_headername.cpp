// The partner's name found in the header strip of chat programs laid out as
// today's are: session lists of any width, windows of any size, every scale,
// light and dark; then read by the local engine as the panel reads it.
#include "codes/recognition/headername.h"
#include "codes/recognition/localocr.h"
#include "tests/harness/clientwindow.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QMap>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace testutil;

namespace {

const QString kModelDir = QStringLiteral(VELINDE_MODEL_DIR);

// The band the built-in rules give: the top 60 logical pixels.
QImage bandOf(const QImage &top, double scale)
{
  return top.copy(0, 0, top.width(), static_cast<int>(std::lround(60 * scale)));
}

// Whether `found` is the drawn name's ink, give or take a pixel of smoothing.
bool isTheName(const HeaderName &found, const QRect &ink)
{
  return !found.line.isEmpty() && std::abs(found.line.left() - ink.left()) <= 2 && std::abs(found.line.right() - ink.right()) <= 2 &&
         found.crop.contains(found.line);
}

} // namespace

TEST(HeaderName, FindsTheNameInEveryLayout)
{
  ASSERT_EQ(missingHeaderFonts(), QStringList()) << "install fonts-wqy-zenhei and fonts-noto-cjk";
  QMap<QString, QPair<int, int>> perKind; // found right, of
  for (const ClientSample &sample : clientSamples()) {
    QRect box;
    const QImage top = renderClientTop(sample.shown, sample.layout, &box);
    const HeaderName found = findHeaderName(bandOf(top, sample.layout.scale), sample.layout.scale);
    const bool right = isTheName(found, box);
    perKind[sample.kind].first += right;
    perKind[sample.kind].second += 1;
    EXPECT_TRUE(right) << sample.kind.toStdString() << " " << sample.shown.toUtf8().constData() << ": found "
                       << found.line.x() << "," << found.line.y() << " " << found.line.width() << "x" << found.line.height()
                       << ", ink from " << box.x() << " to " << box.right() << ", pane from " << found.paneLeft;
  }
  for (auto it = perKind.begin(); it != perKind.end(); ++it)
    std::printf("%s: the name found in %d of %d headers\n", qPrintable(it.key()), it.value().first, it.value().second);
}

TEST(HeaderName, WhatIsNotANameIsNotFound)
{
  ClientLayout layout;
  struct Case
  {
    const char *what;
    QImage band;
    bool pane; // a pane is found
  };
  QImage empty = bandOf(renderClientTop(QString(), layout), 1.0); // no conversation open
  QImage blank(400, 60, QImage::Format_RGB32);
  blank.fill(Qt::white);
  const Case cases[] = {
      {"a pane with no conversation open", empty, true},
      {"one colour only", blank, true},
      {"a strip too small to hold anything", QImage(6, 6, QImage::Format_RGB32), false},
      {"no image", QImage(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const HeaderName found = findHeaderName(c.band, 1.0);
    EXPECT_TRUE(found.line.isEmpty());
    EXPECT_TRUE(found.crop.isEmpty());
    EXPECT_EQ(found.paneLeft >= 0, c.pane);
  }
}

// A header whose name has a second line under it (a status, a company) and a
// tag beside it far enough to be another thing: the first line alone, the
// name alone.
TEST(HeaderName, TheFirstLineAtThePanesLeftIsTheName)
{
  ClientLayout layout;
  QRect box;
  QImage top = renderClientTop(QStringLiteral("王小明"), layout, &box);
  {
    QPainter painter(&top);
    QFont small(layout.family);
    small.setPixelSize(11);
    painter.setFont(small);
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(QPoint(box.left(), 55), QStringLiteral("深圳市某某贸易有限公司"));
    painter.setPen(QColor(30, 160, 60));
    painter.drawText(QPoint(box.right() + 40, 36), QStringLiteral("@微信"));
  }
  const HeaderName found = findHeaderName(bandOf(top, 1.0), 1.0);
  EXPECT_TRUE(isTheName(found, box)) << found.line.x() << "," << found.line.y() << " " << found.line.width() << "x"
                                          << found.line.height();
  EXPECT_LT(found.crop.bottom(), 48) << "the second line stays out";
  EXPECT_LT(found.crop.right(), box.right() + 40) << "the tag stays out";
}

class HeaderReadTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (localModelBuilt() && QFile::exists(QDir(kModelDir).filePath(QStringLiteral("ch_PP-OCRv4_rec.onnx"))))
      engine = LocalOcr::load(kModelDir);
  }
  static void TearDownTestSuite() { engine.reset(); }
  static std::unique_ptr<LocalOcr> engine;
};
std::unique_ptr<LocalOcr> HeaderReadTest::engine;

// Found and read as the panel does: at least 97 in 100 right for each layout,
// as the engine reads names in fixed areas for emoji and cut names, and no
// wrong name above the gate ever.
TEST_F(HeaderReadTest, ReadsTheFoundNameInEveryLayoutAndAcceptsNoWrongName)
{
  if (!engine)
    GTEST_SKIP() << "the local recognition model was not built (no npm or no package registry at build time)";
  if (qEnvironmentVariableIsSet("VELINDE_SKIP_OCR_ACCURACY"))
    GTEST_SKIP() << "VELINDE_SKIP_OCR_ACCURACY is set";
  const QMap<QString, int> floors = {{"emoji", 90}, {"cut", 95}};
  QMap<QString, QPair<int, int>> perKind; // right, of
  for (const ClientSample &sample : clientSamples()) {
    const QImage band = bandOf(renderClientTop(sample.shown, sample.layout), sample.layout.scale);
    const HeaderName found = findHeaderName(band, sample.layout.scale);
    const LocalRead read = found.crop.isEmpty() ? LocalRead{} : engine->read(band.copy(found.crop));
    const bool right = readsAs(read.text, sample.shown);
    perKind[sample.kind].first += right;
    perKind[sample.kind].second += 1;
    EXPECT_FALSE(read.confidence >= 0.99 && !right)
        << "a wrong name above the gate (" << sample.kind.toStdString() << "): " << read.text.toUtf8().constData() << " for "
        << sample.shown.toUtf8().constData();
    if (!right)
      std::printf("misread (%s): %s as %s (%.4f)\n", qPrintable(sample.kind), sample.shown.toUtf8().constData(),
                  read.text.toUtf8().constData(), read.confidence);
  }
  for (auto it = perKind.begin(); it != perKind.end(); ++it) {
    std::printf("%s: %d of %d read right\n", qPrintable(it.key()), it.value().first, it.value().second);
    EXPECT_GE(it.value().first * 100, it.value().second * floors.value(it.key(), 97)) << it.key().toStdString();
  }
}
