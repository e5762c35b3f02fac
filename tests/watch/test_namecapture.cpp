// What the watcher and the send guard capture of a chat window whose header
// shows the partner's name: a strip from the rule's band down, with room for
// the bars some programs draw across the window above the header; the name's
// line found in it; nothing where a menu, a dropped list or a dimming layer
// stands over the name.
#include "codes/watch/namecapture.h"
#include "codes/recognition/headername.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/clientwindow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace testutil;

TEST(NameCapture, AHeadersNameIsCapturedBelowAnyBarAndNotWhereSomethingStandsOverIt)
{
  const ChatRules builtIn = ChatRules::builtIn();
  const auto qianniu = std::find_if(builtIn.rules.begin(), builtIn.rules.end(), [](const ChatRule &r) { return r.program == "Qianniu"; });
  ASSERT_NE(qianniu, builtIn.rules.end());
  ASSERT_EQ(qianniu->headerBand, (HeaderBand{0, 60}));
  struct Case
  {
    const char *what;
    double scale;
    int height;  // the window's, at 100%
    int bandTop; // the rule's band starts this far down, below a strip of the program's own
    std::function<void(ClientLayout &)> layout;
    const char *capture;
    bool named;
  };
  const auto none = [](ClientLayout &) {};
  const Case cases[] = {
      {"a header at the window's top", 1, 640, 0, none, "capture 0x10 0,0 1000x160", true},
      {"at 150%", 1.5, 640, 0, none, "capture 0x10 0,0 1500x240", true},
      {"a window lower than the strip", 1, 120, 0, none, "capture 0x10 0,0 1000x120", true},
      {"a rule's band 30 pixels down", 1.5, 640, 30, none, "capture 0x10 0,45 1500x240", true},
      {"below a bar across the window", 1, 640, 0, [](ClientLayout &l) { l.topBar = 52; }, "capture 0x10 0,0 1000x160", true},
      {"below a bar at 200%, dark", 2, 640, 0, [](ClientLayout &l) { l.topBar = 56, l.dark = true; }, "capture 0x10 0,0 2000x320", true},
      {"the program's menu over the name", 1, 640, 0, [](ClientLayout &l) { l.menu = true, l.dim = 0.4; }, "capture 0x10 0,0 1000x160",
       false},
      {"search results dropped over the name", 1.5, 640, 0, [](ClientLayout &l) { l.topBar = 52, l.searchList = true; },
       "capture 0x10 0,0 1500x240", false},
      {"a dimming layer of 60%", 1, 640, 0, [](ClientLayout &l) { l.dim = 0.6; }, "capture 0x10 0,0 1000x160", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChatRule rule = *qianniu;
    rule.headerBand.top = c.bandTop;
    ClientLayout layout;
    layout.scale = c.scale;
    c.layout(layout);
    const auto px = [&c](int logical) { return static_cast<int>(std::lround(logical * c.scale)); };
    QImage client(px(1000), px(c.height), QImage::Format_RGB32);
    client.fill(QColor(230, 230, 230)); // the program's own strip above the band
    QRect ink;
    const QImage top = continuedDown(renderClientTop(QStringLiteral("李四"), layout, &ink), client.height() - px(c.bandTop));
    QPainter(&client).drawImage(0, px(c.bandTop), top);
    desktop::FakeDesktop desk;
    desk.addWindow(0x10, {"tb_shop-接待中心", "Qt5152QWindowIcon", {0, 0, client.width(), client.height()}, {}, "AliWorkbench.exe"});
    desk.setDisplayScale(c.scale);
    desk.setClientImage(0x10, client);

    const std::optional<NameCapture> capture = captureName(rule, desk, 0x10);
    EXPECT_EQ(desk.actions(), QStringList{QString::fromLatin1(c.capture)});
    ASSERT_EQ(capture.has_value(), c.named);
    if (!c.named)
      continue;
    // What the finder found in the same strip, and the name's ink in it.
    const QImage strip = top.copy(0, 0, top.width(), std::min(top.height(), px(160)));
    const HeaderName found = findHeaderName(strip, c.scale, px(60));
    ASSERT_TRUE(found.crop.contains(ink)) << "the name drawn at " << ink.x() << "," << ink.y();
    EXPECT_EQ(capture->image, strip.copy(found.crop));
    EXPECT_TRUE(capture->header);
    EXPECT_TRUE(capture->atMargin);
    EXPECT_EQ(capture->contrast, found.contrast);
    EXPECT_GE(capture->contrast, kCoveredContrast);
  }
}
