// The X11 backend against real windows on Xvfb: titles, classes, frames,
// activation, keys, captures and the clipboard. Windows are made by this test
// over a connection of its own, as another program would. The suite named
// WithWindowManager runs under openbox, WithoutWindowManager on a bare server
// (see tests/run_with_xvfb.sh and the ctest entries). Autostart checks the
// session's autostart entry in a configuration folder of its own. Hotkey
// holds keys of the whole desktop beside openbox, pressed through XTest and
// held by other clients as another program would.
#include "platform/x11/x11desktop.h"
#include "platform/screenpixels.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QScreen>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <QSet>
#include <functional>
#include <vector>
#include <future>
#include <thread>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using desktop::DesktopError;
using desktop::WindowRect;
using desktop::X11Desktop;

namespace {

// Waits for the server's reply, so it needs a live connection. The 0 for only_if_exists makes the
// server create an atom nobody has named yet, so the result is a usable atom even for a name that
// is new to this server.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
  auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Another program's top-level window.
class TestWindow
{
public:
  // What the window is to look like to the outside. A field left at its default mostly means the
  // matching property is not written at all, which differs from writing an empty one.
  struct Description
  {
    QString title;          // _NET_WM_NAME, in UTF-8; skipped when null
    QByteArray legacyTitle; // WM_NAME, Latin-1; skipped when null
    QByteArray instance;
    QByteArray className;
    QRect geometry;
    // A pixel value, read as red, green and blue bytes on the screens these tests use: 0x00ff00
    // comes back from a capture as qRgb(0, 255, 0).
    uint32_t background = 0xff0000;
    QList<QByteArray> windowTypes; // _NET_WM_WINDOW_TYPE atoms' names, most preferred first
    QList<QByteArray> states;      // _NET_WM_STATE atoms' names, set before mapping
    // Zero leaves WM_TRANSIENT_FOR out. Otherwise it is the id of the owner's window, which should
    // outlive this one.
    xcb_window_t transientFor = 0;
    bool overrideRedirect = false;
    // False creates the window with all its properties but never maps it, and the constructor then
    // skips the wait for it to be viewable.
    bool mapped = true;
  };

  // Writes every property before mapping, because a window manager reads them when it takes the
  // window over; a type or state set later could miss that moment. Returns once the window can be
  // seen, or, when unmapped, once the server has created it.
  TestWindow(xcb_connection_t *c, const Description &description)
      : m_c(c)
  {
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    // The server takes these values in ascending order of the mask bits given below, so the order
    // here has to stay background, override-redirect, event mask. The key events are what
    // keyEvents() later reads from the connection.
    const uint32_t values[] = {description.background, description.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<int16_t>(description.geometry.x()),
                      static_cast<int16_t>(description.geometry.y()), static_cast<uint16_t>(description.geometry.width()),
                      static_cast<uint16_t>(description.geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // An empty list writes nothing, so the window has no such property. The atoms keep the order
    // of the list, which matters for window types, where an earlier one is preferred.
    const auto setAtoms = [&](const char *property, const QList<QByteArray> &names) {
      if (names.isEmpty())
        return;
      std::vector<xcb_atom_t> atoms;
      for (const QByteArray &name : names)
        atoms.push_back(intern(c, name.constData()));
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, property), XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                          atoms.data());
    };
    setAtoms("_NET_WM_WINDOW_TYPE", description.windowTypes);
    setAtoms("_NET_WM_STATE", description.states);
    if (description.transientFor)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &description.transientFor);
    // Null and empty differ here: a null title leaves _NET_WM_NAME out, which is what makes a
    // reader fall back to WM_NAME, while an empty one would be written as a title of no length.
    if (!description.title.isNull()) {
      const QByteArray utf8 = description.title.toUtf8();
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                          static_cast<uint32_t>(utf8.size()), utf8.constData());
    }
    if (!description.legacyTitle.isNull())
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(description.legacyTitle.size()), description.legacyTitle.constData());
    // WM_CLASS is two strings in one property, instance first, each ended by a zero byte. For
    // "velinde-test" and "WeChat" that is 12 + 1 + 6 + 1 = 20 bytes, and both zero bytes must be
    // counted in the size sent.
    const QByteArray wmClass = description.instance + '\0' + description.className + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(wmClass.size()),
                        wmClass.constData());
    // Keep the window manager from placing it elsewhere.
    uint32_t hints[18] = {};
    hints[0] = 1 | 4 | 8; // USPosition, PPosition, PSize
    hints[1] = static_cast<uint32_t>(description.geometry.x());
    hints[2] = static_cast<uint32_t>(description.geometry.y());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // An unmapped window will never be viewable, so waiting for it would run into the time-out.
    // The round trip is enough: after it the window exists for other connections as well.
    if (!description.mapped) {
      xcb_aux_sync();
      return;
    }
    xcb_map_window(c, id);
    xcb_flush(c);
    // The window manager frames only the windows it manages.
    waitUntilViewable(!description.overrideRedirect);
  }
  ~TestWindow()
  {
    // A test that has called destroy() sets id to zero, which keeps the window from being
    // destroyed a second time here.
    if (id) {
      xcb_destroy_window(m_c, id);
      xcb_flush(m_c);
    }
  }
  // Destroys the window early and waits until the server has done so, so that a request on another
  // connection already finds it gone. It leaves id as it was; the caller clears it to tell the
  // destructor.
  void destroy()
  {
    xcb_destroy_window(m_c, id);
    xcb_aux_sync();
  }
  // The server handles one connection's requests in order, so a reply to this harmless question
  // means that everything sent before it has been carried out. The answer itself is thrown away.
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

  xcb_window_t id = 0;

private:
  // Viewable, and framed when a window manager runs (it may take a moment
  // to take the window over, more so on a busy machine).
  void waitUntilViewable(bool framed)
  {
    // Decides first whether a frame is to be expected, then polls until the window is viewable
    // and, if so, framed as well.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // Window managers that follow EWMH put this property on the root window. On the bare server it
    // is absent, its length is 0, and no frame is waited for.
    auto *check = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, root, intern(m_c, "_NET_SUPPORTING_WM_CHECK"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool managed = framed && check && xcb_get_property_value_length(check) >= 4;
    std::free(check);
    const xcb_atom_t extents = intern(m_c, "_NET_FRAME_EXTENTS");
    QElapsedTimer clock;
    clock.start();
    // Running out of time is not reported here. The constructor returns all the same, and the
    // test's own expectations then fail on the window that never became ready.
    while (clock.elapsed() < 30000) { // a loaded machine may take a while
      auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, id), nullptr);
      bool ready = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      // Viewable alone is too early under a window manager. A parent other than the root shows
      // that the window was put into a frame, and 16 bytes of _NET_FRAME_EXTENTS, four 32-bit
      // widths, show that the frame's size has been published.
      if (ready && managed) {
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, id), nullptr);
        auto *frame = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, id, extents, XCB_GET_PROPERTY_TYPE_ANY, 0, 4), nullptr);
        ready = tree && tree->parent != root && frame && xcb_get_property_value_length(frame) >= 16;
        std::free(tree);
        std::free(frame);
      }
      if (ready)
        break;
      QThread::msleep(10);
    }
    QThread::msleep(50);
  }
  // Borrowed from the fixture, which closes it in TearDown(). Windows are locals of the test
  // bodies, so they are destroyed while the connection is still open.
  xcb_connection_t *m_c;
};

// Keeps two separate clients of the X server: c plays the other program that owns the windows and
// holds keys, desk is the backend under test. What one does reaches the other only through the
// server, which is why the helpers make round trips before the backend is asked.
class X11Test : public ::testing::Test
{
protected:
  xcb_connection_t *c = nullptr;
  std::unique_ptr<X11Desktop> desk;

  void SetUp() override
  {
    // The null name takes the display from DISPLAY. xcb_connect() reports failure through the
    // connection's error state and not by a null pointer, hence the check on the next line; when
    // it fails, the test body does not run.
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    desk = std::make_unique<X11Desktop>();
  }
  // Also runs after a failed SetUp(), when desk is still null; resetting it is then harmless.
  void TearDown() override
  {
    desk.reset();
    xcb_disconnect(c);
  }
  TestWindow::Description chat(const QString &title, const QByteArray &className, const QRect &geometry)
  {
    TestWindow::Description description;
    description.title = title;
    description.instance = "velinde-test";
    description.className = className;
    description.geometry = geometry;
    return description;
  }
  // The frame window the window manager put around `window`, or the window.
  xcb_window_t topLevel(xcb_window_t window)
  {
    // Climbs from parent to parent until the next one up is the root. Without a window manager the
    // first parent is the root already, so the window itself comes back. A failed query is treated
    // as having reached the root, which ends the loop.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (;;) {
      auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
      const xcb_window_t parent = tree ? tree->parent : root;
      std::free(tree);
      if (parent == root)
        return window;
      window = parent;
    }
  }
  // The rectangle with the X border included. Translated coordinates start inside the border, so
  // the origin moves out by its width and the size grows by twice that: an inside of 400x300 at
  // (101, 81) with a border of 1 gives 402x302 at (100, 80).
  QRect rootGeometry(xcb_window_t window)
  {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto *t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const QRect rect(t->dst_x - g->border_width, t->dst_y - g->border_width, g->width + 2 * g->border_width,
                     g->height + 2 * g->border_width);
    std::free(g);
    std::free(t);
    return rect;
  }
  // The key events the test's windows received: "press Control_L" and so on.
  QStringList keyEvents(int milliseconds)
  {
    // Polls for the whole time given, even when the expected events have come, so that extra ones
    // are caught too. Whatever else arrives on the connection, such as exposures, is dropped on
    // the way.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    QStringList events;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        // The top bit only marks events another client sent with SendEvent; without it the type
        // compares equal either way.
        const int type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
          // Press and release events have the same layout, so one cast serves both.
          auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
          // Column 0 is the key without modifiers, so V pressed with Control or a lock on is still
          // reported as "v".
          const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, key->detail, 0);
          // Keys without a name here appear as the decimal number of their keysym, so an
          // unexpected key still shows in a failed comparison.
          const QString name = sym == XK_Control_L ? "Control"
                               : sym == XK_v       ? "v"
                               : sym == XK_k       ? "k"
                               : sym == XK_Return  ? "Return"
                                                   : QString::number(sym);
          events << (type == XCB_KEY_PRESS ? "press " : "release ") + name;
        }
        std::free(event);
      }
      QThread::msleep(5);
    }
    xcb_key_symbols_free(symbols);
    return events;
  }
};

using WithWindowManager = X11Test;
using WithoutWindowManager = X11Test;
using AtDisplayScale = X11Test; // run with QT_SCALE_FACTOR=1.5, no window manager
using Autostart = X11Test;
using Hotkey = X11Test; // under openbox

// The same combination in two notations: Qt's key code for registerHotkey(), and below it the X
// modifier mask for grabs, where Alt is Mod1.
const int kCtrlAltK = Qt::CTRL | Qt::ALT | Qt::Key_K;
const uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// The locks' modifiers in Xvfb's keyboard map: CapsLock's Lock, NumLock's Mod2.
const uint16_t kNumLock = XCB_MOD_MASK_2;
const uint16_t kCapsLock = XCB_MOD_MASK_LOCK;

// Gives the first keycode that produces the keysym, or 0 when the keyboard map has none; real X
// keycodes start at 8. It asks the server for the map on every call, so a change of the map is
// seen.
xcb_keycode_t keycodeOf(xcb_connection_t *c, xcb_keysym_t keysym)
{
  xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
  xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  return code;
}

// Waits until the server has handled everything sent on this connection so far, the way
// TestWindow::xcb_aux_sync() does for a window.
void roundTrip(xcb_connection_t *c)
{
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Presses the keys in order and releases them in the opposite order, through
// XTest, as the user at the keyboard.
void typeKeys(xcb_connection_t *c, const std::vector<xcb_keysym_t> &keys)
{
  // All keycodes are looked up before the first press, since each lookup waits for the server and
  // would otherwise stretch the time the keys are held.
  std::vector<xcb_keycode_t> codes;
  for (const xcb_keysym_t keysym : keys)
    codes.push_back(keycodeOf(c, keysym));
  for (const xcb_keycode_t code : codes)
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // Backwards, so modifiers outlast the key they modify: Control, Alt, K down, then K, Alt,
  // Control up.
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  roundTrip(c);
}

// The modifiers on now, the locks among them.
uint16_t modifierState(xcb_connection_t *c)
{
  // The low eight bits of the mask are the modifiers, from Shift to Mod5; the mouse buttons above
  // them are cut off. With NumLock (16) and CapsLock (2) on and nothing held, the result is 18. A
  // failed query gives 0.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  const uint16_t state = pointer ? pointer->mask : 0;
  std::free(pointer);
  return state & 0xff;
}

// Grabs a key on the root window as another program would; false when a
// client holds it already.
bool grabAsAnotherProgram(xcb_connection_t *c, xcb_keysym_t keysym, uint16_t modifiers)
{
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The server refuses a key and modifier combination that a different client has grabbed.
  // Checking the request waits for the verdict, so the grab is either in force or refused on
  // return. Any error counts as refused. A client may repeat its own grab, so the holder and the
  // one who asks must use different connections.
  xcb_generic_error_t *error = xcb_request_check(
      c, xcb_grab_key_checked(c, 0, root, modifiers, keycodeOf(c, keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  return error == nullptr;
}

// The modifiers must be those of the grab, as each combination is held separately. The round trip
// makes the key free for other connections by the time this returns.
void ungrab(xcb_connection_t *c, xcb_keysym_t keysym, uint16_t modifiers)
{
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_ungrab_key(c, keycodeOf(c, keysym), root, modifiers);
  roundTrip(c);
}

// Whether another program could grab the key with each of these modifiers
// (and lets it go again at once).
bool freeForOthers(xcb_connection_t *c, xcb_keysym_t keysym, const std::vector<uint16_t> &modifierSets)
{
  // Tries every set even after one was refused, and lets go exactly those it got, so the probe
  // leaves nothing grabbed behind.
  bool free = true;
  for (const uint16_t modifiers : modifierSets) {
    const bool grabbed = grabAsAnotherProgram(c, keysym, modifiers);
    if (grabbed)
      ungrab(c, keysym, modifiers);
    free = free && grabbed;
  }
  return free;
}

// A grab matches the modifier state exactly, and a lock that is on is part of that state. Ctrl+Alt
// is 4 + 8 = 12, but with NumLock on the key arrives with 28, with CapsLock 14 and with both 30. A
// hotkey that works whatever the locks must therefore hold all four.
const std::vector<uint16_t> kEveryLock = {kCtrlAlt, kCtrlAlt | kNumLock, kCtrlAlt | kCapsLock, kCtrlAlt | kNumLock | kCapsLock};

// Sets an environment variable (or unsets it, for null) while it lives.
class ScopedVariable
{
public:
  ScopedVariable(const char *name, const QByteArray &value)
      : m_name(name)
      , m_had(qEnvironmentVariableIsSet(name))
      , m_old(qgetenv(name))
  {
    // Null unsets the variable, while an empty but non-null value sets it to nothing. The old
    // state was already saved by the initialisers above.
    value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  // Whether the variable existed is kept apart from its value, so one that was set but empty is
  // not mistaken for one that was unset. Several objects for the same name undo themselves in
  // reverse order of creation.
  ~ScopedVariable() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char *m_name;
  bool m_had;
  QByteArray m_old;
};

// A missing file and an empty one both give an empty array, so use it where the expected content
// is not empty.
QByteArray fileBytes(const QString &path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(WithWindowManager, ReadsTitleClassAndFramedRectangle)
{
  TestWindow wechat(c, chat("微信", "WeChatMainWndForPC", QRect(100, 80, 400, 300)));
  // The null title leaves _NET_WM_NAME out, and the byte 0xe9 is é in Latin-1. Decoding WM_NAME as
  // UTF-8 would not give "Café".
  TestWindow::Description legacy = chat(QString(), "TXGuiFoundation", QRect(600, 100, 300, 200));
  legacy.legacyTitle = "Caf\xe9";
  TestWindow old(c, legacy);
  // Neither title property is set here: having no title is an empty string for the backend, not a
  // failure.
  TestWindow::Description untitled = chat(QString(), "TXGuiFoundation", QRect(650, 400, 200, 150));
  TestWindow bare(c, untitled);

  EXPECT_EQ(desk->windowTitle(wechat.id), "微信");
  EXPECT_EQ(desk->windowClass(wechat.id), "WeChatMainWndForPC");
  EXPECT_EQ(desk->windowTitle(old.id), QString::fromUtf8("Café")) << "WM_NAME, when there is no _NET_WM_NAME";
  EXPECT_EQ(desk->windowTitle(bare.id), "");

  // The rectangle is the frame the window manager drew, in root coordinates.
  const WindowRect r = desk->windowRect(wechat.id);
  const QRect frame = rootGeometry(topLevel(wechat.id));
  EXPECT_NE(topLevel(wechat.id), wechat.id) << "openbox frames the window";
  // WindowRect's right and bottom lie one past the last pixel, while QRect's corner is the last
  // pixel itself. A window from 100 to 500 is 400 wide and its last column is 499, hence the - 1.
  EXPECT_EQ((QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1))), frame);
  const QRect client = rootGeometry(wechat.id);
  EXPECT_EQ(client.size(), QSize(400, 300));
  const WindowRect inner = desk->clientRect(wechat.id);
  EXPECT_EQ((QRect(QPoint(inner.left, inner.top), QPoint(inner.right - 1, inner.bottom - 1))), client);
  EXPECT_LT(r.top, client.top()) << "the title bar counts";
}

TEST_F(WithWindowManager, ActivationBringsAWindowToTheFront)
{
  TestWindow first(c, chat("钉钉", "StandardFrame_DingTalk", QRect(50, 50, 300, 200)));
  TestWindow second(c, chat("企业微信", "WeWorkWindow", QRect(400, 50, 300, 200)));
  // Nothing waits between activating and asking, so activateWindow() is held to returning only
  // when the change can already be seen.
  desk->activateWindow(first.id);
  EXPECT_EQ(desk->foregroundWindow(), first.id);
  desk->activateWindow(second.id);
  EXPECT_EQ(desk->foregroundWindow(), second.id);
}

TEST_F(WithWindowManager, AWindowThatIsGoneIsAReportedFailure)
{
  TestWindow gone(c, chat("微信", "WeChatMainWndForPC", QRect(100, 100, 200, 200)));
  // The id is kept aside because gone.id is cleared below. From then on it names a window that did
  // exist, which is the case of a chat closed while the program still refers to it.
  const xcb_window_t id = gone.id;
  gone.destroy();
  gone.id = 0;
  EXPECT_THROW(desk->windowTitle(id), DesktopError);
  EXPECT_THROW(desk->windowClass(id), DesktopError);
  EXPECT_THROW(desk->windowRect(id), DesktopError);
  EXPECT_THROW(desk->windowRect(0), DesktopError);
  EXPECT_THROW(desk->activateWindow(id), DesktopError);
  EXPECT_THROW(desk->captureClient(id, QRect(0, 0, 5, 5)), DesktopError);
  EXPECT_THROW(desk->windowTraits(id), DesktopError);
  try {
    desk->windowRect(id);
  } catch (const DesktopError &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("no such window")) << e.what();
  }
  // With no expectation around it, an exception from this call would still fail the test.
  desk->foregroundWindow(); // never fails
}

TEST_F(WithWindowManager, KeysReachTheWindowInFrontInOrder)
{
  TestWindow target(c, chat("微信", "WeChatMainWndForPC", QRect(100, 100, 300, 200)));
  desk->activateWindow(target.id);
  // Takes in and discards what the window received before, so that the comparison below starts
  // from an empty queue.
  keyEvents(100);
  desk->sendKey(desktop::VkControl, true);
  desk->sendKey(desktop::VkV, true);
  desk->sendKey(desktop::VkV, false);
  desk->sendKey(desktop::VkControl, false);
  desk->sendKey(desktop::VkReturn, true);
  desk->sendKey(desktop::VkReturn, false);
  // The whole list is compared, so a missing, doubled or swapped event fails the test, and so does
  // a key that stays down.
  EXPECT_EQ(keyEvents(300), (QStringList{"press Control", "press v", "release v", "release Control", "press Return", "release Return"}));
  EXPECT_THROW(desk->sendKey(0x7F, true), DesktopError) << "a key the backend does not know";
}

TEST_F(WithWindowManager, CaptureTakesWhatTheScreenShowsInTheClientRegion)
{
  TestWindow::Description description = chat("微信", "WeChatMainWndForPC", QRect(100, 100, 300, 200));
  description.background = 0x00ff00;
  TestWindow green(c, description);
  desk->activateWindow(green.id);
  // Gives the raised window time to be painted. The server fills it with its background pixel, so
  // the test needs no drawing of its own.
  QThread::msleep(100);
  // Collects the distinct colours of an image. Comparing with a set of one colour proves that
  // every pixel has it and, as an image without pixels gives an empty set, that there is an image
  // at all.
  auto colours = [](const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        seen.insert(image.pixel(x, y));
    return seen;
  };
  // The region counts from the client area's corner, not from the frame's or the screen's.
  const QImage image = desk->captureClient(green.id, QRect(10, 20, 30, 8));
  ASSERT_EQ(image.size(), QSize(30, 8));
  EXPECT_EQ(colours(image), QSet<QRgb>{qRgb(0, 255, 0)});

  // A window over the region is captured with it, as the user sees it.
  TestWindow::Description cover = chat("记事本", "Notepad", QRect(0, 0, 150, 150));
  cover.background = 0x0000ff;
  TestWindow blue(c, cover);
  desk->activateWindow(blue.id);
  QThread::msleep(100);
  const QRect client = rootGeometry(green.id);
  const QRect blueClient = rootGeometry(blue.id);
  // A region straddling the blue window's right edge.
  const int x = blueClient.right() + 1 - client.left() - 5;
  const QImage covered = desk->captureClient(green.id, QRect(x, 10, 10, 4));
  EXPECT_EQ(covered.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(covered.pixel(9, 0), qRgb(0, 255, 0));

  // Off the screen: black.
  const QImage offScreen = desk->captureClient(green.id, QRect(2000, 0, 20, 4));
  EXPECT_EQ(colours(offScreen), QSet<QRgb>{qRgb(0, 0, 0)});
}

TEST_F(WithWindowManager, AWaitEndsWhenTheWindowInFrontChangesOrTheWatchedWindowMoves)
{
  TestWindow chatWindow(c, chat("微信", "WeChatMainWndForPC", QRect(100, 100, 300, 200)));
  TestWindow other(c, chat("记事本", "Notepad", QRect(600, 100, 200, 200)));
  // Puts the watched window in front first, so that activating the other one below really is a
  // change.
  desk->activateWindow(chatWindow.id);
  // The watcher's own connection waits, as the watcher thread does.
  X11Desktop watcher;
  using desktop::WaitResult;
  // The wait of no length sets up the watch before act() runs. Without it, act() could be over
  // before the new thread has begun to wait, and the event would be missed. The watcher is then
  // used by the waiting thread alone, apart from interruptWait().
  const auto wait = [&](std::chrono::milliseconds timeout, const std::function<void()> &act) {
    watcher.waitForChange(chatWindow.id, std::chrono::milliseconds(0)); // the window is watched from here on
    std::future<WaitResult> result = std::async(std::launch::async, [&] { return watcher.waitForChange(chatWindow.id, timeout); });
    act();
    return result.get();
  };
  // A missed event still ends the test, as TimedOut after this time, where an endless wait would
  // hang it.
  const auto longWait = std::chrono::seconds(30); // ends long before, unless the event is missed
  EXPECT_EQ(wait(longWait, [&] { desk->activateWindow(other.id); }), WaitResult::Changed);
  EXPECT_EQ(wait(longWait,
                 [&] {
                   const uint32_t position[] = {140, 120};
                   xcb_configure_window(c, chatWindow.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
                   xcb_flush(c);
                 }),
            WaitResult::Changed)
      << "moved";
  EXPECT_EQ(wait(longWait,
                 [&] {
                   const uint32_t size[] = {320, 220};
                   xcb_configure_window(c, chatWindow.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                   xcb_flush(c);
                 }),
            WaitResult::Changed)
      << "resized";
  // Writes only WM_NAME, so the watch has to notice the old title property as well. The flush is
  // needed because no reply is awaited that would send the request.
  const auto retitle = [&](xcb_window_t window, const QByteArray &title) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<uint32_t>(title.size()),
                        title.constData());
    xcb_flush(c);
  };
  EXPECT_EQ(wait(longWait, [&] { retitle(chatWindow.id, "QQ partner"); }), WaitResult::Changed) << "retitled";
  EXPECT_EQ(wait(longWait, [&] { watcher.interruptWait(); }), WaitResult::Interrupted);
  // Calls waitForChange() directly here: the lambda's first wait of no length would use up the
  // interruption before the real one began.
  watcher.interruptWait();
  EXPECT_EQ(watcher.waitForChange(chatWindow.id, longWait), WaitResult::Interrupted) << "an interruption made before the wait";
  // Where no change is expected the whole time-out has to pass, so it is kept short.
  EXPECT_EQ(wait(std::chrono::milliseconds(300),
                 [&] {
                   const uint32_t position[] = {620, 120};
                   xcb_configure_window(c, other.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
                   xcb_flush(c);
                 }),
            WaitResult::TimedOut)
      << "another window moving is no change";
  EXPECT_EQ(wait(std::chrono::milliseconds(300), [&] { retitle(other.id, "another title"); }), WaitResult::TimedOut)
      << "another window retitled is no change";
}

// What kind of window each is, for windows made as the programs that make
// them do, with the window manager having its say (it frames, iconifies and
// rewrites _NET_WM_STATE).
TEST_F(WithWindowManager, TraitsTellShownToolAndPopupWindowsFromPlainOnes)
{
  TestWindow owner(c, chat("微信", "WeChat", QRect(40, 40, 400, 300)));
  using desktop::WindowTraits;
  // The fields are visible, tool and popup, in that order.
  const WindowTraits plain{true, false, false};
  const WindowTraits hidden{false, false, false};
  const WindowTraits tool{true, true, false};
  const WindowTraits popup{true, false, true};
  // describe alters an ordinary chat window's description, so a case states only what sets it
  // apart.
  struct Case
  {
    const char *kind;
    std::function<void(TestWindow::Description &)> describe;
    WindowTraits expected;
  };
  const QByteArray type = "_NET_WM_WINDOW_TYPE_";
  const std::vector<Case> cases = {
      {"a normal window", [&](auto &d) { d.windowTypes = {type + "NORMAL"}; }, plain},
      {"a window that names no type", [](auto &) {}, plain},
      {"a frameless Qt window (KDE's override type, then normal)",
       [&](auto &d) {
         // The first type says nothing about the kinds told apart here, so the one after it has to
         // decide.
         d.windowTypes = {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", type + "NORMAL"};
       },
       plain},
      {"an unmapped window", [](auto &d) { d.mapped = false; }, hidden},
      {"a utility window", [&](auto &d) { d.windowTypes = {type + "UTILITY"}; }, tool},
      {"a splash screen", [&](auto &d) { d.windowTypes = {type + "SPLASH"}; }, tool},
      {"a menu", [&](auto &d) { d.windowTypes = {type + "MENU"}; }, popup},
      {"a notification", [&](auto &d) { d.windowTypes = {type + "NOTIFICATION"}; }, popup},
      {"a drop-down menu that also calls itself normal",
       [&](auto &d) {
         // The order decides: the menu type comes first, so the fallback to normal must not make
         // the window a plain one.
         d.windowTypes = {type + "DROPDOWN_MENU", type + "NORMAL"};
       },
       popup},
      {"a dialog that names a utility window as its fallback",
       [&](auto &d) {
         // The reverse of the case above: the dialog type comes first, so the utility fallback
         // must not make it a tool window.
         d.windowTypes = {type + "DIALOG", type + "UTILITY"};
       },
       plain},
      {"an override-redirect window", [](auto &d) { d.overrideRedirect = true; }, popup},
      {"a transient window the taskbar leaves out",
       [&](auto &d) {
         // It takes both to make a popup: being transient and being left out of the taskbar. The
         // two cases that follow have only one each and stay plain.
         d.transientFor = owner.id;
         d.states = {"_NET_WM_STATE_SKIP_TASKBAR"};
       },
       popup},
      {"a transient dialog in the taskbar (a conversation window)",
       [&](auto &d) {
         d.transientFor = owner.id;
         d.windowTypes = {type + "DIALOG"};
       },
       plain},
      {"a window the taskbar leaves out, transient for none", [](auto &d) { d.states = {"_NET_WM_STATE_SKIP_TASKBAR"}; }, plain},
  };
  const auto text = [](const WindowTraits &t) {
    return QStringLiteral("visible %1, tool %2, popup %3").arg(t.visible).arg(t.tool).arg(t.popup).toStdString();
  };
  for (const Case &test : cases) {
    TestWindow::Description description = chat("王五", "WeChat", QRect(300, 200, 360, 320));
    test.describe(description);
    // Made and destroyed within each round, so no case sees the window of the one before.
    TestWindow window(c, description);
    const WindowTraits traits = desk->windowTraits(window.id);
    EXPECT_EQ(traits, test.expected) << test.kind << ": got " << text(traits) << ", expected " << text(test.expected);
  }
  EXPECT_EQ(desk->windowTraits(owner.id), plain) << "the owner of the transient windows";

  // Iconified by the window manager, which unmaps the window and marks it hidden.
  TestWindow minimised(c, chat("李四", "WeChat", QRect(500, 100, 360, 320)));
  // ICCCM's way for a client to be minimised: a WM_CHANGE_STATE message about the window, sent to
  // the root with the substructure masks so that it reaches the window manager.
  xcb_client_message_event_t iconify = {};
  iconify.response_type = XCB_CLIENT_MESSAGE;
  iconify.format = 32;
  iconify.window = minimised.id;
  iconify.type = intern(c, "WM_CHANGE_STATE");
  iconify.data.data32[0] = 3; // IconicState
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&iconify));
  xcb_flush(c);
  const xcb_atom_t wmState = intern(c, "WM_STATE");
  // The window manager records the state in WM_STATE, whose type is the same atom as its name. The
  // first 32-bit value is the state, 3 being iconic; an absent property has no length and counts
  // as not iconic.
  const auto iconic = [&] {
    auto *state = xcb_get_property_reply(c, xcb_get_property(c, 0, minimised.id, wmState, wmState, 0, 2), nullptr);
    const bool is = state && xcb_get_property_value_length(state) >= 4 &&
                    *static_cast<const uint32_t *>(xcb_get_property_value(state)) == 3;
    std::free(state);
    return is;
  };
  QElapsedTimer clock;
  clock.start();
  while (!iconic() && clock.elapsed() < 30000) // a loaded machine may take a while
    QThread::msleep(10);
  // Keeps a window manager that did not respond apart from a backend that misreads a minimised
  // window.
  ASSERT_TRUE(iconic()) << "openbox did not iconify the window";
  EXPECT_EQ(desk->windowTraits(minimised.id), hidden) << "iconified: " << text(desk->windowTraits(minimised.id));
}

TEST_F(WithWindowManager, ClipboardTextIsPastedExactlyByAnotherProgram)
{
  // Mixes Chinese, an emoji that takes two UTF-16 units, brackets and a tab, so a lossy conversion
  // anywhere on the way would show.
  const QString text = QStringLiteral("你好, [姓名] 😀 tab\there");
  desk->setClipboardText(text);
  QProcess paste;
  paste.start("xclip", {"-o", "-selection", "clipboard"});
  // Our event loop must keep running: it answers xclip's request.
  QElapsedTimer clock;
  clock.start();
  // Also ends when xclip could not be started; the output is then empty and the comparison fails.
  while (paste.state() != QProcess::NotRunning && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(QString::fromUtf8(paste.readAllStandardOutput()), text);

  // The expectation sits inside the thread because an exception that left the thread's function
  // would end the whole program.
  std::thread other([&] { EXPECT_THROW(desk->setClipboardText("x"), DesktopError) << "only the GUI thread"; });
  other.join();
}

TEST_F(WithoutWindowManager, ForegroundIsTheFocusedTopLevelWindow)
{
  TestWindow first(c, chat("微信", "WeChatMainWndForPC", QRect(50, 50, 300, 200)));
  TestWindow second(c, chat("钉钉", "StandardFrame_DingTalk", QRect(400, 50, 300, 200)));
  // No window manager is there to hand out the focus, so the test sets it itself. The server
  // accepts only a viewable window, which the constructor has waited for.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, first.id, XCB_CURRENT_TIME);
  first.xcb_aux_sync();
  EXPECT_EQ(desk->foregroundWindow(), first.id);
  desk->activateWindow(second.id);
  EXPECT_EQ(desk->foregroundWindow(), second.id);
  // Without a frame the rectangle is the window itself.
  const WindowRect r = desk->windowRect(second.id);
  // Made at (400, 50) with 300x200, so right is 400 + 300 = 700 and bottom 50 + 200 = 250.
  EXPECT_EQ(r, (WindowRect{400, 50, 700, 250}));
}

// A window manager that keeps a minimised window mapped (for a live
// thumbnail) says so only in _NET_WM_STATE, which nothing rewrites here.
TEST_F(WithoutWindowManager, AMappedWindowMarkedHiddenIsNotShown)
{
  TestWindow::Description description = chat("微信", "WeChat", QRect(50, 50, 400, 300));
  description.states = {"_NET_WM_STATE_HIDDEN"};
  TestWindow minimised(c, description);
  // The same kind of window without the state, to show that it is the state and not the bare
  // server that hides the first.
  TestWindow shown(c, chat("微信", "WeChat", QRect(500, 50, 400, 300)));
  EXPECT_EQ(desk->windowTraits(minimised.id), (desktop::WindowTraits{false, false, false}));
  EXPECT_EQ(desk->windowTraits(shown.id), (desktop::WindowTraits{true, false, false}));
}

// The panel is docked at a rectangle in device pixels; at 150% Qt's pixels are
// larger, and the window must still land on the device rectangle.
TEST_F(AtDisplayScale, AQtWindowPlacedAtADeviceRectangleCoversIt)
{
  // At any other scale the test would prove nothing, so it stops here.
  ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
  // Chosen so that it does not divide evenly: 700 / 1.5 is 466.67 and 301 / 1.5 is 200.67, so the
  // conversion has to round. Rounded to 467, the left edge lies at 700.5 device pixels.
  const QRect device(700, 31, 301, 450);
  QWindow window;
  window.setFlags(Qt::FramelessWindowHint);
  window.setGeometry(logicalRect(device));
  window.show();
  QElapsedTimer clock;
  clock.start();
  // The window is shown by Qt in this very process, so events must be processed for it to appear.
  while (!window.isExposed() && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(window.isExposed());
  const WindowRect r = desk->windowRect(window.winId());
  // Qt's pixels are 1.5 device pixels: an edge may land half a pixel off.
  EXPECT_NEAR(r.left, device.left(), 1);
  EXPECT_NEAR(r.top, device.top(), 1);
  // Left plus width, because QRect::right() would be one less: 700 + 301 is 1001, the exclusive
  // edge that WindowRect uses.
  EXPECT_NEAR(r.right, device.left() + device.width(), 1);
  EXPECT_NEAR(r.bottom, device.top() + device.height(), 1);
}

TEST_F(Autostart, TheSessionsEntryStartsTheProgramInItsFolderAndGoesAgain)
{
  QTemporaryDir home;
  // This folder does not exist yet, so switching autostart on has to make it and the autostart
  // folder inside it.
  const QString configHome = home.filePath("config");
  const QString entry = configHome + "/autostart/velinde.desktop";
  // desk was created before this, so the backend has to look the variable up when it is called and
  // not once at the start.
  ScopedVariable config("XDG_CONFIG_HOME", configHome.toUtf8());
  EXPECT_FALSE(desk->startsWithSystem());

  // Exec= quotes the program as desktops unquote it: '$' and '\' escaped
  // inside the quotes, '%' doubled, then every backslash doubled once more.
  desk->setStartWithSystem(true, "/opt/My $Apps/100%/velin\\de", "/home/u/Velinde data");
  // In the file itself, '$' becomes a backslash and '$', and then two backslashes and '$'. A
  // single backslash becomes two and then four. '%' is only doubled. The literal here doubles
  // every backslash once more for C++. Path= is neither quoted nor escaped, spaces included.
  EXPECT_EQ(fileBytes(entry), QByteArray("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velinde\n"
                                         "Comment=Shows and keeps notes on the customer in the chat\n"
                                         "Exec=\"/opt/My \\\\$Apps/100%%/velin\\\\\\\\de\"\n"
                                         "Path=/home/u/Velinde data\n"
                                         "Icon=velinde\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n"));
  EXPECT_TRUE(desk->startsWithSystem());

  // Desktops turn an entry off by hiding it.
  QFile hidden(entry);
  // Appended text lands in the [Desktop Entry] group, as it is the only one in the file.
  ASSERT_TRUE(hidden.open(QIODevice::Append));
  hidden.write("Hidden=true\n");
  hidden.close();
  EXPECT_FALSE(desk->startsWithSystem());

  desk->setStartWithSystem(false, QString(), QString());
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(desk->startsWithSystem());
  EXPECT_NO_THROW(desk->setStartWithSystem(false, QString(), QString())) << "no entry is no failure";

  // Without an absolute XDG_CONFIG_HOME, ~/.config.
  ScopedVariable homeFolder("HOME", home.path().toUtf8());
  // A relative path is to be ignored, so the entry must appear under HOME, which now points into
  // the temporary folder too.
  ScopedVariable relative("XDG_CONFIG_HOME", "config");
  desk->setStartWithSystem(true, "/usr/lib/velinde/velinde", "/home/u/.local/share/velinde");
  EXPECT_TRUE(QFile::exists(home.filePath(".config/autostart/velinde.desktop")));
  EXPECT_TRUE(desk->startsWithSystem());

  // A folder that cannot be made is a failure with the reason.
  ScopedVariable blocked("XDG_CONFIG_HOME", home.filePath(".config/autostart/velinde.desktop").toUtf8());
  // The configuration folder now names the entry file written just above, and no folder can be
  // made beneath a file.
  try {
    desk->setStartWithSystem(true, "/usr/lib/velinde/velinde", "/home/u/.local/share/velinde");
    ADD_FAILURE() << "no failure";
  } catch (const DesktopError &e) {
    EXPECT_TRUE(QString(e.what()).startsWith("cannot make the folder")) << e.what();
  }
}

TEST_F(Hotkey, APressWhileAnotherProgramIsInFrontComesOnceWhicheverLocksAreOn)
{
  TestWindow front(c, chat("微信", "WeChatMainWndForPC", QRect(100, 100, 300, 200)));
  desk->activateWindow(front.id);
  desktop::GlobalHotkey hotkey(*desk);
  // Has to exist before the first press, as a spy records only the signals sent after its
  // creation.
  QSignalSpy pressed(&hotkey, &desktop::GlobalHotkey::pressed);
  hotkey.registerHotkey(kCtrlAltK);
  EXPECT_EQ(hotkey.key(), kCtrlAltK);
  ASSERT_NE(keycodeOf(c, XK_Num_Lock), 0) << "Xvfb's keyboard has NumLock";
  // lockKeys are tapped to switch the locks on before the press, and tapped again after it to
  // switch them off; lockModifiers is what the server must then report.
  struct Case
  {
    const char *locks;
    std::vector<xcb_keysym_t> lockKeys;
    uint16_t lockModifiers;
  };
  const std::vector<Case> cases = {
      {"no lock", {}, 0},
      {"NumLock", {XK_Num_Lock}, kNumLock},
      {"CapsLock", {XK_Caps_Lock}, kCapsLock},
      {"NumLock and CapsLock", {XK_Num_Lock, XK_Caps_Lock}, kNumLock | kCapsLock},
  };
  int presses = 0;
  for (const Case &test : cases) {
    for (const xcb_keysym_t lock : test.lockKeys)
      typeKeys(c, {lock});
    // Makes sure the taps really switched the locks, so that a case cannot pass with the wrong
    // ones on.
    ASSERT_EQ(modifierState(c) & (kNumLock | kCapsLock), test.lockModifiers) << test.locks << " on";
    keyEvents(0);
    typeKeys(c, {XK_Control_L, XK_Alt_L, XK_k});
    ASSERT_TRUE(pressed.wait(30000)) << test.locks << ": no press came"; // a loaded machine may take a while
    ++presses;
    // The press of the case before came once: nothing more came before this one.
    EXPECT_EQ(pressed.count(), presses) << test.locks;
    // The window in front has the focus and would receive the K if the hotkey's grab did not match
    // the modifiers with these locks.
    EXPECT_FALSE(keyEvents(100).contains("press k")) << test.locks << ": the program in front got the key";
    for (const xcb_keysym_t lock : test.lockKeys)
      typeKeys(c, {lock});
  }
  EXPECT_EQ(modifierState(c) & (kNumLock | kCapsLock), 0) << "the locks are off again";
}

TEST_F(Hotkey, AKeyHeldDownIsOnePressHoweverLongItRepeats)
{
  desktop::GlobalHotkey hotkey(*desk);
  QSignalSpy pressed(&hotkey, &desktop::GlobalHotkey::pressed);
  hotkey.registerHotkey(kCtrlAltK);
  // Pressed by hand and not with typeKeys(), which would release the keys at once.
  const xcb_keycode_t control = keycodeOf(c, XK_Control_L), alt = keycodeOf(c, XK_Alt_L), k = keycodeOf(c, XK_k);
  for (const xcb_keycode_t code : {control, alt, k})
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  roundTrip(c);
  ASSERT_TRUE(pressed.wait(30000));
  // Held past the server's auto-repeat delay (Xvfb's: 660 ms), the key
  // repeats some twenty times.
  QTest::qWait(1500);
  for (const xcb_keycode_t code : {k, alt, control})
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  roundTrip(c);
  // A second press, after which no repeat of the first can still be on its
  // way; it follows the release at once, as a key tapped twice.
  typeKeys(c, {XK_Control_L, XK_Alt_L, XK_k});
  ASSERT_TRUE(pressed.wait(30000));
  // One for the long hold and one for the tap after it. Repeats taken for presses would raise the
  // count, and a release taken for part of the repeat would swallow the second.
  EXPECT_EQ(pressed.count(), 2);
}

TEST_F(Hotkey, AKeyAnotherProgramHoldsIsTakenAndTheTryHoldsNothing)
{
  // A third client. It cannot be c, which later checks that the key is free: the server would let
  // c repeat its own grab and so hide that the key is held.
  xcb_connection_t *other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  struct Case
  {
    const char *holder;
    int key;
    xcb_keysym_t keysym;
    uint16_t modifiers; // as the other program grabbed it
    bool openbox;       // openbox holds it, not the test
  };
  const std::vector<Case> cases = {
      {"another program, the key alone", kCtrlAltK, XK_k, kCtrlAlt, false},
      {"another program, the key with NumLock on", kCtrlAltK, XK_k, kCtrlAlt | kNumLock, false},
      {"another program, the key with CapsLock on", kCtrlAltK, XK_k, kCtrlAlt | kCapsLock, false},
      {"openbox, whose Ctrl+Alt+Left goes to the desktop on the left", Qt::CTRL | Qt::ALT | Qt::Key_Left, XK_Left, kCtrlAlt, true},
  };
  desktop::GlobalHotkey hotkey(*desk);
  // The same hotkey object goes through all cases, so each try also shows that the failure before
  // it left the object usable.
  for (const Case &test : cases) {
    if (!test.openbox) {
      ASSERT_TRUE(grabAsAnotherProgram(other, test.keysym, test.modifiers)) << test.holder;
    }
    try {
      hotkey.registerHotkey(test.key);
      ADD_FAILURE() << test.holder << ": the key was held";
    } catch (const desktop::HotkeyTakenError &e) {
      // The message starts with the key as the user would read it, for example "Ctrl+Alt+K is
      // taken".
      const QString name = QKeySequence(test.key).toString(QKeySequence::PortableText);
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(name + " is taken")) << e.what();
    }
    EXPECT_EQ(hotkey.key(), 0) << test.holder;
    if (!test.openbox) {
      // The holder lets go first, as its own grab would otherwise be taken for one left by the
      // failed try. In openbox's case the key stays held, so this check is left out.
      ungrab(other, test.keysym, test.modifiers);
      EXPECT_TRUE(freeForOthers(c, test.keysym, kEveryLock)) << test.holder << ": the failed try left a part of the key held";
    }
  }
  xcb_disconnect(other);
}

TEST_F(Hotkey, AHeldKeyIsNoOtherProgramsUntilReleasedOrReplaced)
{
  const int ctrlAltL = Qt::CTRL | Qt::ALT | Qt::Key_L;
  {
    desktop::GlobalHotkey hotkey(*desk);
    hotkey.registerHotkey(kCtrlAltK);
    // Every combination is tried, since one left ungrabbed would let another program take the key
    // while that lock is on.
    for (const uint16_t modifiers : kEveryLock)
      EXPECT_FALSE(grabAsAnotherProgram(c, XK_k, modifiers)) << "modifiers " << modifiers;
    EXPECT_NO_THROW(hotkey.registerHotkey(kCtrlAltK)) << "the key held already";

    // Another key in its place: the first goes.
    hotkey.registerHotkey(ctrlAltL);
    EXPECT_EQ(hotkey.key(), ctrlAltL);
    EXPECT_TRUE(freeForOthers(c, XK_k, kEveryLock));
    EXPECT_FALSE(grabAsAnotherProgram(c, XK_l, kCtrlAlt));

    // A key that cannot be had leaves the one held.
    ASSERT_TRUE(grabAsAnotherProgram(c, XK_m, kCtrlAlt));
    // c holds only one combination of this key, yet that must refuse the new key as a whole and
    // leave Ctrl+Alt+L in force.
    EXPECT_THROW(hotkey.registerHotkey(Qt::CTRL | Qt::ALT | Qt::Key_M), desktop::HotkeyTakenError);
    ungrab(c, XK_m, kCtrlAlt);
    EXPECT_EQ(hotkey.key(), ctrlAltL);
    EXPECT_FALSE(grabAsAnotherProgram(c, XK_l, kCtrlAlt));

    hotkey.unregisterHotkey();
    EXPECT_EQ(hotkey.key(), 0);
    EXPECT_TRUE(freeForOthers(c, XK_l, kEveryLock)) << "unregistered";

    // Registered once more so that the destructor at the end of this block has a key to let go.
    hotkey.registerHotkey(ctrlAltL);
  }
  EXPECT_TRUE(freeForOthers(c, XK_l, kEveryLock)) << "the hotkey destroyed";

  // Keys that are no hotkey here fail as such, not as taken.
  desktop::GlobalHotkey hotkey(*desk);
  // A key with Control that the backend does not take, a digit of the keypad, and a modifier with
  // no key at all.
  for (const int key : {int(Qt::CTRL | Qt::Key_LaunchMail), int(Qt::KeypadModifier | Qt::Key_5), int(Qt::CTRL)}) {
    try {
      // HotkeyTakenError is caught ahead of DesktopError, so that a key wrongly reported as taken
      // fails the test and is not judged by its message.
      hotkey.registerHotkey(key);
      ADD_FAILURE() << QKeySequence(key).toString().toStdString() << " was held";
    } catch (const desktop::HotkeyTakenError &e) {
      ADD_FAILURE() << e.what();
    } catch (const DesktopError &e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("cannot be a hotkey")) << e.what();
    }
  }
}

// The tests need a QGuiApplication that lives as long as they run, for the clipboard, the signals
// and the Qt window, so the program brings its own main().
int main(int argc, char *argv[])
{
  // Qt picks its platform plugin and its scaling while the application object is constructed, so
  // this line and the next must come before it.
  qputenv("QT_QPA_PLATFORM", "xcb");
  useDisplayScaling(); // as the program does
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
