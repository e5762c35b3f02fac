// A header dimmed by the program's own layer (behind a dialog or a menu)
// names no one; another theme, a clear header, or another window does not
// count as dimmed.
#include "codes/watch/headerdimming.h"
#include "codes/recognition/headername.h"
#include "tests/harness/clientwindow.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// The name's crop, as the watcher gets it, from a header drawn at `dim`.
QImage cropOf(const QString &name, bool dark, double dim, double scale = 1)
{
  ClientLayout layout;
  layout.dark = dark;
  layout.scale = scale;
  QImage top = renderClientTop(name, layout);
  if (dim > 0) {
    // Painted over the finished header, as a compositor shows the layer.
    QPainter painter(&top);
    painter.fillRect(top.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(dim * 255))));
  }
  const HeaderName found = findHeaderName(top, scale, static_cast<int>(std::lround(60 * scale)));
  EXPECT_FALSE(found.line.isEmpty()) << name.toStdString();
  return top.copy(found.crop.isEmpty() ? found.line : found.crop);
}

constexpr quintptr kChat = 0x10, kOtherChat = 0x20;

} // namespace

TEST(HeaderDimming, ALayerOverTheSameWindowDimsItsHeader)
{
  struct Case
  {
    const char *what;
    bool dark;
    double dim;
    bool dimmed;
  };
  const Case cases[] = {
      {"light, the same header again", false, 0, false},
      {"light under 30%", false, 0.3, true},
      {"light under 40%", false, 0.4, true},
      {"light under 60%", false, 0.6, true},
      {"dark, the same header again", true, 0, false},
      {"dark under 30%", true, 0.3, true},
      {"dark under 50%", true, 0.5, true},
      {"light under 10%: still readable as it is", false, 0.1, false},
  };
  for (const Case &c : cases) {
    for (const double scale : {1.0, 1.5}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
      HeaderDimming dimming;
      ASSERT_FALSE(dimming.dimmed(kChat, cropOf("李四", c.dark, 0, scale)));
      EXPECT_EQ(dimming.dimmed(kChat, cropOf("王小明", c.dark, c.dim, scale)), c.dimmed);
    }
  }
}

TEST(HeaderDimming, AnotherThemeOrAnotherWindowIsNoLayer)
{
  HeaderDimming dimming;
  ASSERT_FALSE(dimming.dimmed(kChat, cropOf("李四", false, 0)));
  EXPECT_FALSE(dimming.dimmed(kChat, cropOf("王五", true, 0))) << "light to dark: the ink grew lighter";
  EXPECT_FALSE(dimming.dimmed(kChat, cropOf("王五", false, 0))) << "and back";
  EXPECT_TRUE(dimming.dimmed(kChat, cropOf("王五", false, 0.4)));
  EXPECT_FALSE(dimming.dimmed(kOtherChat, cropOf("王五", false, 0.4))) << "a window seen first dimmed has nothing to be told by";
  ASSERT_FALSE(dimming.dimmed(kChat, cropOf("李四", false, 0)));
  dimming.forget(); // another program came in front meanwhile
  EXPECT_FALSE(dimming.dimmed(kChat, cropOf("王五", false, 0.4)));
}

// A layer that fades in over several passes is told against the clear header,
// not against the pass before.
TEST(HeaderDimming, ALayerThatFadesInIsStillTold)
{
  HeaderDimming dimming;
  ASSERT_FALSE(dimming.dimmed(kChat, cropOf("欧阳娜娜", false, 0)));
  bool told = false;
  for (const double dim : {0.08, 0.16, 0.24, 0.32, 0.4})
    told = dimming.dimmed(kChat, cropOf("欧阳娜娜", false, dim)) || told;
  EXPECT_TRUE(told);
  EXPECT_TRUE(dimming.dimmed(kChat, cropOf("欧阳娜娜", false, 0.4)));
  EXPECT_FALSE(dimming.dimmed(kChat, cropOf("欧阳娜娜", false, 0))) << "clear again";
}
