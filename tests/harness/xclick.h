#pragma once
// A real click on the X11 screen, through XTest on a connection of the test's
// own, as the user's mouse would make it.
#include <QPoint>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace testutil {

// Clicks the first mouse button at `point` (device pixels), with the event
// loop running while it is held.
inline void clickAt(const QPoint &point)
{
  static xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(point.x()),
                      static_cast<int16_t>(point.y()), 0);
  xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(connection);
  QTest::qWait(90);
  xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(connection);
}

} // namespace testutil
