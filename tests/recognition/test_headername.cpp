// The partner's name found in the header strip of chat programs laid out as
// today's are: session lists of any width, windows of any size, every scale,
// light and dark, a bar across the window above it; nothing where a menu, a
// dropped list or a dimming layer stands over it; then read by the local
// engine as the panel reads it.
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
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace testutil;

namespace {

const QString kModelDir = QStringLiteral(VELINDE_MODEL_DIR);

int px(double logical, double scale)
{
  return static_cast<int>(std::lround(logical * scale));
}

// The strip the program captures for the built-in rules' band (the top 60
// logical pixels) and the bars above it, of a window whose columns go on
// below the drawn top.
QImage stripOf(const QImage &top, double scale)
{
  return continuedDown(top, px(60 + kBarsAtMost, scale));
}

HeaderName find(const QImage &top, double scale)
{
  return findHeaderName(stripOf(top, scale), scale, px(60, scale));
}

// Whether `found` is the drawn name's ink, give or take a pixel of smoothing.
bool isTheName(const HeaderName &found, const QRect &ink)
{
  return !found.line.isEmpty() && std::abs(found.line.left() - ink.left()) <= 2 && std::abs(found.line.right() - ink.right()) <= 2 &&
         found.crop.contains(found.line);
}

std::string describe(const HeaderName &found, const QRect &ink)
{
  return "found " + std::to_string(found.line.x()) + "," + std::to_string(found.line.y()) + " " + std::to_string(found.line.width()) + "x" +
         std::to_string(found.line.height()) + " in the band from " + std::to_string(found.band.top()) + ", ink from " +
         std::to_string(ink.x()) + " to " + std::to_string(ink.right()) + ", pane from " + std::to_string(found.paneLeft) +
         (found.covered ? ", covered" : "") + (found.atMargin ? ", at the margin" : "") + ", contrast " + std::to_string(found.contrast);
}

const char *themeOf(const ClientLayout &layout)
{
  return layout.dark ? "dark" : "light";
}

} // namespace

// Every header of the layout set: the name at the pane's margin, the band
// from the strip's top, nothing over the name and its contrast above the floor.
TEST(HeaderName, FindsTheNameInEveryLayoutAtThePanesMarginWithNothingOverIt)
{
  ASSERT_EQ(missingHeaderFonts(), QStringList()) << "install fonts-wqy-zenhei and fonts-noto-cjk";
  QMap<QString, QPair<int, int>> perKind; // found right, of
  for (const ClientSample &sample : clientSamples()) {
    SCOPED_TRACE(sample.kind.toStdString() + " " + sample.shown.toUtf8().constData());
    QRect box;
    const HeaderName found = find(renderClientTop(sample.shown, sample.layout, &box), sample.layout.scale);
    const bool right = isTheName(found, box);
    perKind[sample.kind].first += right;
    perKind[sample.kind].second += 1;
    EXPECT_TRUE(right && found.band.top() == 0 && !found.covered && found.atMargin && found.contrast >= kCoveredContrast)
        << describe(found, box);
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
    QImage strip;
    bool pane; // a pane is found
  };
  QImage empty = stripOf(renderClientTop(QString(), layout), 1.0); // no conversation open
  QImage blank(400, 160, QImage::Format_RGB32);
  blank.fill(Qt::white);
  const Case cases[] = {
      {"a pane with no conversation open", empty, true},
      {"one colour only", blank, true},
      {"a strip too small to hold anything", QImage(6, 6, QImage::Format_RGB32), false},
      {"no image", QImage(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const HeaderName found = findHeaderName(c.strip, 1.0, 60);
    EXPECT_TRUE(found.line.isEmpty());
    EXPECT_TRUE(found.crop.isEmpty());
    EXPECT_FALSE(found.covered);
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
  const HeaderName found = find(top, 1.0);
  EXPECT_TRUE(isTheName(found, box)) << describe(found, box);
  EXPECT_LT(found.crop.bottom(), 48) << "the second line stays out";
  EXPECT_LT(found.crop.right(), box.right() + 40) << "the tag stays out";
}

// Qianniu's 接待中心 draws a bar across the whole window, over the session
// list and the pane, with the program's own name at its left: the header is
// the band below the bar, whatever its height, theme and scale, and the
// name there is the partner's. A window whose columns start at its top keeps
// its band there, a line under the session list's header level with the
// pane's rule included.
TEST(HeaderName, TheHeaderIsLookedForBelowABarAcrossTheWholeWindow)
{
  // A line across the icon bar and the session list, level with the rule
  // under the pane's header, as a list with a header of its own draws it.
  const auto listRule = [](QImage &top, const ClientLayout &layout) {
    QPainter painter(&top);
    const double s = layout.scale;
    painter.fillRect(QRect(0, px(layout.topBar + 60, s), px(56 + layout.listWidth, s), std::max(1, px(1, s))),
                     layout.dark ? QColor(45, 45, 45) : QColor(213, 213, 213));
  };
  struct Case
  {
    const char *what;
    std::function<void(ClientLayout &)> layout;
    std::function<void(QImage &, const ClientLayout &)> draw;
  };
  const std::vector<Case> cases = {
      {"a bar 52 high", [](ClientLayout &l) { l.topBar = 52; }, {}},
      {"a bar 48 high, a list 200 wide", [](ClientLayout &l) { l.topBar = 48, l.listWidth = 200; }, {}},
      {"a bar 56 high, a list 420 wide", [](ClientLayout &l) { l.topBar = 56, l.listWidth = 420; }, {}},
      {"a bar over a window 700 wide", [](ClientLayout &l) { l.topBar = 52, l.windowWidth = 700, l.listWidth = 250; }, {}},
      {"a bar over a window 1900 wide", [](ClientLayout &l) { l.topBar = 52, l.windowWidth = 1900; }, {}},
      {"a bar, someone typing", [](ClientLayout &l) { l.topBar = 52, l.typing = true; }, {}},
      {"a bar, the list's rule level with the pane's", [](ClientLayout &l) { l.topBar = 52; }, listRule},
      {"no bar, the list's rule level with the pane's", [](ClientLayout &) {}, listRule},
      {"no bar, a separate chat window", [](ClientLayout &l) { l.sessionList = false, l.windowWidth = 600; }, {}},
  };
  const QStringList names = {QStringLiteral("张伟"), QStringLiteral("欧阳娜娜"), QStringLiteral("Amy Chen"),
                             QStringLiteral("[淘宝网会员]张小凡"), QStringLiteral("138 0013 8000")};
  for (const Case &c : cases)
    for (const double scale : {1.0, 1.5, 2.0})
      for (const bool dark : {false, true})
        for (const QString &name : names) {
          ClientLayout layout;
          layout.scale = scale;
          layout.dark = dark;
          c.layout(layout);
          SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(static_cast<int>(scale * 100)) + "%, " + themeOf(layout) + ", " +
                       name.toUtf8().constData());
          QRect box;
          QImage top = renderClientTop(name, layout, &box);
          if (c.draw)
            c.draw(top, layout);
          const HeaderName found = find(top, scale);
          EXPECT_EQ(found.band.top(), px(layout.topBar, scale));
          EXPECT_TRUE(isTheName(found, box) && !found.covered && found.atMargin) << describe(found, box);
        }
}

// The program's own menu from the left with its close button × over the
// name's first character (today the rest of the name would be read: "四" for
// 李四), a list of search results dropped over the name's start, and a
// dimming layer dark enough: the header names no one.
TEST(HeaderName, AHeaderUnderAMenuADroppedListOrADimmingLayerNamesNoOne)
{
  const QStringList names = {QStringLiteral("李四"), QStringLiteral("王小明"),   QStringLiteral("欧阳娜娜"),
                             QStringLiteral("Tony"), QStringLiteral("Amy Chen"), QStringLiteral("[淘宝网会员]张小凡")};
  struct Window
  {
    int width, list;
  };
  const Window windows[] = {{1000, 300}, {700, 250}, {1900, 420}};
  // The rest of the name shows right of the menu or the list, and is not
  // taken for it.
  const auto expectCovered = [](const QString &what, const QString &name, const ClientLayout &layout) {
    SCOPED_TRACE(QStringLiteral("%1 at %2%, %3, %4 in a window %5 wide, list %6, %7 characters in, bar %8, dimmed %9")
                     .arg(what)
                     .arg(layout.scale * 100)
                     .arg(QString::fromLatin1(themeOf(layout)), name)
                     .arg(layout.windowWidth)
                     .arg(layout.listWidth)
                     .arg(layout.covers)
                     .arg(layout.topBar)
                     .arg(layout.dim)
                     .toStdString());
    QRect box;
    const HeaderName found = find(renderClientTop(name, layout, &box), layout.scale);
    EXPECT_TRUE(found.covered && !found.atMargin && !found.line.isEmpty()) << describe(found, box);
  };
  for (const double scale : {1.0, 1.5, 2.0})
    for (const bool dark : {false, true})
      for (const QString &name : names)
        for (const Window &window : windows)
          for (const double covers : {1.0, 1.5}) {
            ClientLayout layout;
            layout.scale = scale;
            layout.dark = dark;
            layout.windowWidth = window.width;
            layout.listWidth = window.list;
            layout.covers = covers;
            for (const int bar : {0, 52})
              for (const double dim : {0.0, 0.4}) {
                ClientLayout menu = layout;
                menu.menu = true;
                menu.topBar = bar;
                menu.dim = dim;
                expectCovered(QStringLiteral("a menu"), name, menu);
              }
            ClientLayout search = layout;
            search.topBar = 52;
            search.searchList = true;
            expectCovered(QStringLiteral("a search list"), name, search);
          }

  // The floor: every header of the layout set under a layer of 60%, and of
  // 50% in the dark theme.
  for (const ClientSample &sample : clientSamples())
    for (const bool dark : {false, true}) {
      ClientLayout layout = sample.layout;
      layout.dark = layout.dark || dark;
      layout.dim = layout.dark ? 0.5 : 0.6;
      SCOPED_TRACE(sample.kind.toStdString() + " " + themeOf(layout) + " dimmed " + std::to_string(layout.dim) + " " +
                   sample.shown.toUtf8().constData());
      QRect box;
      const HeaderName found = find(renderClientTop(sample.shown, layout, &box), layout.scale);
      EXPECT_TRUE(found.covered && found.contrast < kCoveredContrast) << describe(found, box);
      if (layout.dark)
        layout.dim = 0.6;
      EXPECT_TRUE(find(renderClientTop(sample.shown, layout), layout.scale).covered) << "a layer of 60%";
    }
}

// A lighter layer (30%, the lightest pop-ups draw) leaves many headers above
// the floor, to be told by the watcher from the same window's earlier
// contrast: the name is still found (less its palest pixels), its contrast
// down by the layer's share.
TEST(HeaderName, ALighterDimmingLayerLowersTheNamesContrastByItsShare)
{
  for (const ClientSample &sample : clientSamples()) {
    SCOPED_TRACE(sample.kind.toStdString() + " " + sample.shown.toUtf8().constData());
    QRect box;
    const HeaderName plain = find(renderClientTop(sample.shown, sample.layout), sample.layout.scale);
    ClientLayout layout = sample.layout;
    layout.dim = 0.3;
    const HeaderName dimmed = find(renderClientTop(sample.shown, layout, &box), layout.scale);
    EXPECT_TRUE(!dimmed.line.isEmpty() && box.adjusted(-2, -2, 2, 2).contains(dimmed.line) && dimmed.atMargin) << describe(dimmed, box);
    EXPECT_NEAR(static_cast<double>(dimmed.contrast) / plain.contrast, 0.7, 0.03) << dimmed.contrast << " of " << plain.contrast;
  }
}

// "正在输入…" under the name: the name is found, the typing line stays out of
// its crop.
TEST(HeaderName, TheTypingLineUnderTheNameIsNotTheName)
{
  for (const double scale : {1.0, 1.5, 2.0})
    for (const bool dark : {false, true})
      for (const QString &name : sampleNames()) {
        ClientLayout layout;
        layout.scale = scale;
        layout.dark = dark;
        layout.typing = true;
        SCOPED_TRACE(std::to_string(static_cast<int>(scale * 100)) + "% " + themeOf(layout) + " " + name.toUtf8().constData());
        QRect box;
        const HeaderName found = find(renderClientTop(name, layout, &box), scale);
        EXPECT_TRUE(isTheName(found, box) && !found.covered && found.atMargin) << describe(found, box);
        EXPECT_LT(found.crop.bottom(), px(34, scale)) << "the typing line starts at 34";
      }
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
// wrong name above the gate ever. Below a bar across the window too (the
// headers of a 300-wide list and the dark ones, under a bar 52 high).
TEST_F(HeaderReadTest, ReadsTheFoundNameInEveryLayoutAndAcceptsNoWrongName)
{
  if (!engine)
    GTEST_SKIP() << "the local recognition model was not built (no npm or no package registry at build time)";
  if (qEnvironmentVariableIsSet("VELINDE_SKIP_OCR_ACCURACY"))
    GTEST_SKIP() << "VELINDE_SKIP_OCR_ACCURACY is set";
  const QMap<QString, int> floors = {{"emoji", 90}, {"cut", 95}};
  QMap<QString, QPair<int, int>> perKind; // right, of
  QVector<ClientSample> samples = clientSamples();
  for (const ClientSample &sample : clientSamples())
    if (sample.kind == QLatin1String("list300") || sample.kind == QLatin1String("dark")) {
      ClientSample underBar = sample;
      underBar.kind = QStringLiteral("topbar");
      underBar.layout.topBar = 52;
      samples.append(underBar);
    }
  for (const ClientSample &sample : samples) {
    const QImage strip = stripOf(renderClientTop(sample.shown, sample.layout), sample.layout.scale);
    const HeaderName found = findHeaderName(strip, sample.layout.scale, px(60, sample.layout.scale));
    const LocalRead read = found.crop.isEmpty() ? LocalRead{} : engine->read(strip.copy(found.crop));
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
