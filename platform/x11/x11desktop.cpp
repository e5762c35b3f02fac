#include "platform/x11/x11desktop.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QThread>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
// WORKAROUND: xcb's XKB header (libxcb 1.15) names a member `explicit`,
// which is a keyword of C++; Qt includes it renamed the same way. Clang
// warns of a keyword hidden by a macro, which is the point here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace desktop {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T *value)
{
  return Reply<T>(value, &std::free);
}

QString hex(xcb_window_t window)
{
  return QStringLiteral("0x%1").arg(window, 0, 16);
}

[[noreturn]] void fail(const QString &what, xcb_generic_error_t *error)
{
  const int code = error ? error->error_code : 0;
  std::free(error);
  QString reason;
  switch (code) {
  case XCB_WINDOW:
  case XCB_DRAWABLE:
    reason = QStringLiteral("no such window");
    break;
  case XCB_MATCH:
    reason = QStringLiteral("the request does not fit the window (unmapped, or outside it)");
    break;
  case 0:
    reason = QStringLiteral("the connection to the display failed");
    break;
  default:
    reason = QStringLiteral("X error %1").arg(code);
  }
  throw DesktopError((what + QStringLiteral(": ") + reason).toStdString());
}

// The X keysym for a Windows virtual-key code.
xcb_keysym_t keysymFor(int virtualKey)
{
  if (virtualKey >= 'A' && virtualKey <= 'Z')
    return static_cast<xcb_keysym_t>(virtualKey - 'A' + 'a');
  if (virtualKey >= '0' && virtualKey <= '9')
    return static_cast<xcb_keysym_t>(virtualKey);
  switch (virtualKey) {
  case 0x08:
    return XK_BackSpace;
  case 0x09:
    return XK_Tab;
  case 0x0D:
    return XK_Return;
  case 0x10:
    return XK_Shift_L;
  case 0x11:
    return XK_Control_L;
  case 0x12:
    return XK_Alt_L;
  case 0x1B:
    return XK_Escape;
  case 0x20:
    return XK_space;
  default:
    return 0;
  }
}

// The keysym of the key that Qt names `key` (its modifiers left out); 0 for a
// key that cannot be a hotkey here.
xcb_keysym_t keysymForQtKey(int key)
{
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<xcb_keysym_t>(key - Qt::Key_A + XK_a); // the key's own keysym, unshifted
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
    return static_cast<xcb_keysym_t>(key);     // Qt's codes of ASCII's characters are their keysyms
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) // as many as Windows has
    return static_cast<xcb_keysym_t>(XK_F1 + (key - Qt::Key_F1));
  switch (key) {
  case Qt::Key_Escape:
    return XK_Escape;
  case Qt::Key_Tab:
    return XK_Tab;
  case Qt::Key_Backspace:
    return XK_BackSpace;
  case Qt::Key_Return:
    return XK_Return;
  case Qt::Key_Enter:
    return XK_KP_Enter;
  case Qt::Key_Insert:
    return XK_Insert;
  case Qt::Key_Delete:
    return XK_Delete;
  case Qt::Key_Pause:
    return XK_Pause;
  case Qt::Key_Print:
    return XK_Print;
  case Qt::Key_Home:
    return XK_Home;
  case Qt::Key_End:
    return XK_End;
  case Qt::Key_Left:
    return XK_Left;
  case Qt::Key_Up:
    return XK_Up;
  case Qt::Key_Right:
    return XK_Right;
  case Qt::Key_Down:
    return XK_Down;
  case Qt::Key_PageUp:
    return XK_Prior;
  case Qt::Key_PageDown:
    return XK_Next;
  default:
    return 0;
  }
}

// A hotkey's key grabbed on the root window, with each set of modifiers that
// presses it.
//
// The grab has an xcb connection of its own, read by a QSocketNotifier on the
// thread that made it. The server sends a grabbed key only to the client that
// grabbed it, and nothing else goes over this connection, so every event that
// comes is the key's and none is read by anyone else. The desktop's own
// connection would not do: xcb moves the events that arrive while it waits
// for a reply into its queue, where no notifier sees them, and a desktop's
// thread waits for replies with every look-up (or for changes, taking every
// event). Qt's own connection, with a native event filter, would do too, but
// only for the display Qt runs on (a desktop may be given another), and only
// through the platform plugin's native interface.
class X11HotkeyGrab : public HotkeyGrab
{
public:
  // Grabs the key at each of `keycodes` with each of `modifierSets`; throws
  // HotkeyTakenError or DesktopError, holding nothing then.
  X11HotkeyGrab(const std::string &display, const QString &name, const QVector<xcb_keycode_t> &keycodes,
                const QVector<uint16_t> &modifierSets, std::function<void()> pressed)
      : m_keycodes(keycodes)
      , m_modifierSets(modifierSets)
      , m_pressed(std::move(pressed))
  {
    int screenNumber = 0;
    m_connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
      xcb_disconnect(m_connection);
      throw DesktopError(QStringLiteral("cannot hold %1: cannot connect to the X display").arg(name).toStdString());
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
      xcb_screen_next(&screens);
    m_root = screens.data->root;

    // XKB's detectable auto-repeat, for this connection alone: a key held
    // down then repeats as further presses without the releases between
    // them, so a press is told from a key held by the releases alone.
    // Without XKB, which no server of today lacks, each repeat would count
    // as a press.
    auto xkb = reply(xcb_xkb_use_extension_reply(
        m_connection, xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (xkb && xkb->supported)
      std::free(xcb_xkb_per_client_flags_reply(m_connection,
                                               xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                                                                        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                                                        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                                               nullptr));

    QVector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : m_keycodes)
      for (const uint16_t modifiers : m_modifierSets)
        cookies << xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    int failure = -1;
    // Every answer is taken, also after a failure, so that none is left queued.
    for (const xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
        if (failure < 0)
          failure = error->error_code;
        std::free(error);
      }
    }
    if (xcb_connection_has_error(m_connection))
      failure = 0;
    if (failure >= 0) {
      release();
      if (failure == XCB_ACCESS)
        throw HotkeyTakenError(QStringLiteral("%1 is taken: another program holds it as its hotkey").arg(name).toStdString());
      const QString reason = failure == 0 ? QStringLiteral("the connection to the display failed")
                                          : QStringLiteral("X error %1").arg(failure);
      throw DesktopError(QStringLiteral("cannot hold %1: %2").arg(name, reason).toStdString());
    }

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    // An event that came with the grabs' answers waits in xcb's queue, which
    // the socket tells nothing of; it is read from the event loop, as the
    // others are.
    QMetaObject::invokeMethod(
        m_notifier.get(), [this] { readEvents(); }, Qt::QueuedConnection);
  }

  ~X11HotkeyGrab() override
  {
    m_notifier.reset();
    release();
  }

  X11HotkeyGrab(const X11HotkeyGrab &) = delete;
  X11HotkeyGrab &operator=(const X11HotkeyGrab &) = delete;

private:
  // Ungrabs every variant (a variant never grabbed is no error) and closes the
  // connection, after a round trip: once this returns, the server has let
  // the key go and another program may grab it at once.
  void release()
  {
    for (const xcb_keycode_t keycode : m_keycodes)
      for (const uint16_t modifiers : m_modifierSets)
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    xcb_disconnect(m_connection);
    m_connection = nullptr;
  }

  void readEvents()
  {
    int presses = 0;
    // Only the grabbed key comes here. A changed keyboard mapping
    // (MappingNotify, which every client gets) is not followed: the key stays
    // grabbed where it was.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
      const int type = event->response_type & 0x7f;
      const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
      if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && m_keycodes.contains(key->detail)) {
        if (type == XCB_KEY_PRESS && !m_held)
          ++presses;
        m_held = type == XCB_KEY_PRESS;
      }
      std::free(event);
    }
    // A display that has gone sends nothing more, and its socket would stay
    // readable for ever.
    if (xcb_connection_has_error(m_connection))
      m_notifier->setEnabled(false);
    for (; presses > 0; --presses)
      m_pressed();
  }

  xcb_connection_t *m_connection = nullptr;
  xcb_window_t m_root = 0;
  QVector<xcb_keycode_t> m_keycodes;
  QVector<uint16_t> m_modifierSets;
  std::function<void()> m_pressed;
  std::unique_ptr<QSocketNotifier> m_notifier;
  bool m_held = false; // pressed and not yet released: further presses are its repeats
};

QString autostartEntryPath()
{
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!QDir::isAbsolutePath(configHome))
    configHome = QDir::homePath() + QStringLiteral("/.config");
  return configHome + QStringLiteral("/autostart/velinde.desktop");
}

// A desktop entry's string value: backslashes and control characters escaped.
QString entryString(const QString &text)
{
  QString out;
  for (const QChar c : text) {
    if (c == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t'))
      out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out;
}

// One argument of Exec=, quoted: inside the quotes '"', '`', '$' and '\' take
// a backslash, and '%' (a field code otherwise) is doubled. The string escapes
// come on top, as a reader undoes them first.
QString execArgument(const QString &argument)
{
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    else if (c == QLatin1Char('%'))
      quoted += QLatin1Char('%');
    quoted += c;
  }
  return entryString(quoted + QLatin1Char('"'));
}

} // namespace

bool xdgStartsWithSystem()
{
  QFile entry(autostartEntryPath());
  if (!entry.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray &line : entry.readAll().split('\n')) {
    const QByteArray setting = line.trimmed();
    if (setting == "Hidden=true" || setting == "X-GNOME-Autostart-enabled=false")
      return false;
  }
  return true;
}

void xdgSetStartWithSystem(bool on, const QString &program, const QString &folder)
{
  const QString path = autostartEntryPath();
  if (!on) {
    if (QFile::exists(path) && !QFile::remove(path))
      throw DesktopError(QStringLiteral("cannot remove the autostart entry %1").arg(path).toStdString());
    return;
  }
  if (!QDir::isAbsolutePath(program) || !QDir::isAbsolutePath(folder))
    throw DesktopError(QStringLiteral("the autostart entry needs the program's and the folder's full paths, not %1 in %2")
                           .arg(program, folder)
                           .toStdString());
  if (!QDir().mkpath(QFileInfo(path).path()))
    throw DesktopError(QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).path()).toStdString());
  const QString text = QStringLiteral("[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=Velinde\n"
                                      "Comment=Shows and keeps notes on the customer in the chat\n"
                                      "Exec=%1\n"
                                      "Path=%2\n"
                                      "Icon=velinde\n"
                                      "Terminal=false\n"
                                      "X-GNOME-Autostart-enabled=true\n")
                           .arg(execArgument(program), entryString(folder));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
    throw DesktopError(QStringLiteral("cannot write the autostart entry %1: %2").arg(path, file.errorString()).toStdString());
}

X11Desktop::X11Desktop(const char *display)
    : m_display(display ? display : "")
{
  int screenNumber = 0;
  m_connection = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(m_connection)) {
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    throw DesktopError("cannot connect to the X display");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
  for (int i = 0; i < screenNumber && screens.rem; ++i)
    xcb_screen_next(&screens);
  m_root = screens.data->root;
  m_screenWidth = screens.data->width_in_pixels;
  m_screenHeight = screens.data->height_in_pixels;
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_keySymbols = xcb_key_symbols_alloc(m_connection);
  m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
  m_netWmName = atom("_NET_WM_NAME");
  m_wmWindowRole = atom("WM_WINDOW_ROLE");
  m_netWmPid = atom("_NET_WM_PID");
  m_utf8String = atom("UTF8_STRING");
  m_netFrameExtents = atom("_NET_FRAME_EXTENTS");
  m_netSupportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
  const QVector<xcb_atom_t> state = atoms({"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE"});
  m_netWmState = state[0];
  m_netWmStateHidden = state[1];
  m_netWmStateSkipTaskbar = state[2];
  m_netWmWindowType = state[3];
  m_toolTypes = atoms({"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_DOCK",
                       "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DESKTOP"});
  m_popupTypes = atoms({"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
                        "_NET_WM_WINDOW_TYPE_DND"});
  m_plainTypes = atoms({"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"});
}

X11Desktop::~X11Desktop()
{
  if (m_keySymbols)
    xcb_key_symbols_free(m_keySymbols);
  if (m_connection)
    xcb_disconnect(m_connection);
  if (m_wakeFd >= 0)
    ::close(m_wakeFd);
}

xcb_atom_t X11Desktop::atom(const char *name)
{
  auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_generic_error_t *error = nullptr;
  auto answer = reply(xcb_intern_atom_reply(m_connection, cookie, &error));
  if (!answer)
    fail(QStringLiteral("cannot name the atom %1").arg(QLatin1String(name)), error);
  return answer->atom;
}

QVector<xcb_atom_t> X11Desktop::atoms(const QVector<const char *> &names)
{
  QVector<xcb_intern_atom_cookie_t> cookies;
  for (const char *name : names)
    cookies << xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  QVector<xcb_atom_t> result;
  xcb_generic_error_t *firstError = nullptr;
  const char *failed = nullptr;
  // Every reply is taken, also after a failure, so that none is left queued.
  for (int i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t *error = nullptr;
    auto answer = reply(xcb_intern_atom_reply(m_connection, cookies[i], &error));
    if (answer) {
      result << answer->atom;
    } else if (!failed) {
      failed = names[i];
      firstError = error;
    } else {
      std::free(error);
    }
  }
  if (failed)
    fail(QStringLiteral("cannot name the atom %1").arg(QLatin1String(failed)), firstError);
  return result;
}

QByteArray X11Desktop::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t *type)
{
  auto cookie = xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
  xcb_generic_error_t *error = nullptr;
  auto answer = reply(xcb_get_property_reply(m_connection, cookie, &error));
  if (!answer)
    fail(QStringLiteral("cannot read window %1").arg(hex(window)), error);
  if (type)
    *type = answer->type;
  const int length = xcb_get_property_value_length(answer.get());
  return QByteArray(static_cast<const char *>(xcb_get_property_value(answer.get())), length);
}

bool X11Desktop::windowManagerActive()
{
  // An EWMH window manager names its check window on the root window.
  return property(m_root, m_netSupportingWmCheck).size() >= 4;
}

WindowHandle X11Desktop::foregroundWindow()
{
  try {
    xcb_atom_t type = XCB_NONE;
    const QByteArray active = property(m_root, m_netActiveWindow, &type);
    if (type == XCB_ATOM_WINDOW && active.size() >= 4)
      return *reinterpret_cast<const xcb_window_t *>(active.constData());

    // No window manager keeps the property: the focus, walked up to the
    // window just below the root, is the window in front.
    xcb_generic_error_t *error = nullptr;
    auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), &error));
    std::free(error);
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
      return 0;
    xcb_window_t window = focus->focus;
    for (;;) {
      auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), &error));
      std::free(error);
      if (!tree)
        return 0;
      if (tree->parent == m_root || tree->parent == XCB_NONE)
        return window;
      window = tree->parent;
    }
  } catch (const DesktopError &) {
    return 0; // the window in front just went: none is in front
  }
}

QString X11Desktop::windowTitle(WindowHandle window)
{
  const auto id = static_cast<xcb_window_t>(window);
  xcb_atom_t type = XCB_NONE;
  const QByteArray name = property(id, m_netWmName, &type);
  if (type == m_utf8String)
    return QString::fromUtf8(name);
  const QByteArray legacy = property(id, XCB_ATOM_WM_NAME, &type);
  return type == m_utf8String ? QString::fromUtf8(legacy) : QString::fromLatin1(legacy);
}

QString X11Desktop::windowClass(WindowHandle window)
{
  // WM_CLASS holds the instance name, then the class name, each ending in NUL.
  const QByteArray value = property(static_cast<xcb_window_t>(window), XCB_ATOM_WM_CLASS);
  const int split = value.indexOf('\0');
  if (split < 0)
    return QString();
  QByteArray className = value.mid(split + 1);
  if (className.endsWith('\0'))
    className.chop(1);
  return QString::fromLocal8Bit(className);
}

QString X11Desktop::windowRole(WindowHandle window)
{
  return QString::fromLatin1(property(static_cast<xcb_window_t>(window), m_wmWindowRole)).remove(QLatin1Char('\0'));
}

QString X11Desktop::windowProcess(WindowHandle window)
{
  // _NET_WM_PID names a process of this machine's; its program is the file
  // /proc/PID/exe points to, or (for a program of another user) its short name.
  const quint32 pid = processOf(static_cast<xcb_window_t>(window));
  if (pid == 0)
    return QString();
  const QString process = QStringLiteral("/proc/%1/").arg(pid);
  const QString program = QFileInfo(process + QStringLiteral("exe")).symLinkTarget();
  if (!program.isEmpty())
    return QFileInfo(program).fileName();
  QFile comm(process + QStringLiteral("comm"));
  return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

WindowTraits X11Desktop::windowTraits(WindowHandle window)
{
  const auto id = static_cast<xcb_window_t>(window);
  const auto askProperty = [&](xcb_atom_t name) { return xcb_get_property(m_connection, 0, id, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64); };
  // One round trip for all four answers.
  const auto attributesCookie = xcb_get_window_attributes(m_connection, id);
  const auto typeCookie = askProperty(m_netWmWindowType);
  const auto stateCookie = askProperty(m_netWmState);
  const auto transientCookie = askProperty(XCB_ATOM_WM_TRANSIENT_FOR);
  xcb_generic_error_t *error = nullptr;
  auto attributes = reply(xcb_get_window_attributes_reply(m_connection, attributesCookie, &error));
  const auto takeAtoms = [&](xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_generic_error_t *ignored = nullptr; // a window that is gone fails above already
    auto answer = reply(xcb_get_property_reply(m_connection, cookie, &ignored));
    std::free(ignored);
    QVector<xcb_atom_t> values;
    if (answer && answer->type == type && answer->format == 32) {
      const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(answer.get()));
      const int count = xcb_get_property_value_length(answer.get()) / 4;
      for (int i = 0; i < count; ++i)
        values << data[i];
    }
    return values;
  };
  const QVector<xcb_atom_t> types = takeAtoms(typeCookie, XCB_ATOM_ATOM);
  const QVector<xcb_atom_t> states = takeAtoms(stateCookie, XCB_ATOM_ATOM);
  const QVector<xcb_atom_t> transientFor = takeAtoms(transientCookie, XCB_ATOM_WINDOW);
  if (!attributes)
    fail(QStringLiteral("cannot read window %1").arg(hex(id)), error);

  WindowTraits traits;
  // A window the window manager minimised is unmapped by most; one that keeps
  // it mapped (for a live thumbnail) still says so in its state.
  traits.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !states.contains(m_netWmStateHidden);
  // The types are listed in order of preference: the first this code knows
  // decides, as it would for a window manager.
  for (const xcb_atom_t type : types) {
    if (m_toolTypes.contains(type)) {
      traits.tool = true;
      break;
    }
    if (m_popupTypes.contains(type)) {
      traits.popup = true;
      break;
    }
    if (m_plainTypes.contains(type))
      break;
  }
  // Override-redirect windows (menus, tooltips, drop-downs of toolkits that do
  // not name their type) are placed by their program past the window
  // manager. A transient window the taskbar leaves out is a program's pop-up;
  // a conversation window may be transient for the main window too, but it
  // shows in the taskbar.
  const bool transient = !transientFor.isEmpty() && transientFor.first() != XCB_WINDOW_NONE;
  if (attributes->override_redirect || (transient && states.contains(m_netWmStateSkipTaskbar)))
    traits.popup = true;
  return traits;
}

quint32 X11Desktop::processOf(xcb_window_t window)
{
  xcb_atom_t type = XCB_NONE;
  const QByteArray pid = property(window, m_netWmPid, &type);
  if (type != XCB_ATOM_CARDINAL || pid.size() < 4)
    return 0;
  quint32 value = 0;
  std::memcpy(&value, pid.constData(), sizeof value);
  return value;
}

double X11Desktop::displayScale(WindowHandle window)
{
  const quint32 pid = processOf(static_cast<xcb_window_t>(window));
  if (pid == 0)
    return 1.0;
  // The environment the program was started with, NUL-separated; a program
  // of another user's cannot be read, and counts as unscaled.
  QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!environ.open(QIODevice::ReadOnly))
    return 1.0;
  for (const QByteArray &entry : environ.readAll().split('\0')) {
    if (!entry.startsWith("QT_SCALE_FACTOR="))
      continue;
    bool ok = false;
    const double factor = entry.mid(static_cast<int>(qstrlen("QT_SCALE_FACTOR="))).trimmed().toDouble(&ok);
    return ok && factor >= 0.5 && factor <= 8 ? factor : 1.0;
  }
  return 1.0;
}

WindowRect X11Desktop::windowRect(WindowHandle window)
{
  if (window == 0)
    throw DesktopError("cannot read the rectangle of window 0: no such window");
  const auto id = static_cast<xcb_window_t>(window);
  xcb_generic_error_t *error = nullptr;
  auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), &error));
  if (!geometry)
    fail(QStringLiteral("cannot read the rectangle of window %1").arg(hex(id)), error);
  auto origin = reply(xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), &error));
  if (!origin)
    fail(QStringLiteral("cannot read the rectangle of window %1").arg(hex(id)), error);
  // The frame a window manager draws around it counts, as on Windows.
  int left = 0, right = 0, top = 0, bottom = 0;
  const QByteArray extents = property(id, m_netFrameExtents);
  if (extents.size() >= 16) {
    const auto *e = reinterpret_cast<const uint32_t *>(extents.constData());
    left = static_cast<int>(e[0]);
    right = static_cast<int>(e[1]);
    top = static_cast<int>(e[2]);
    bottom = static_cast<int>(e[3]);
  }
  const int border = geometry->border_width;
  return {origin->dst_x - border - left, origin->dst_y - border - top, origin->dst_x + geometry->width + border + right,
          origin->dst_y + geometry->height + border + bottom};
}

WindowRect X11Desktop::clientRect(WindowHandle window)
{
  if (window == 0)
    throw DesktopError("cannot read the client area of window 0: no such window");
  const auto id = static_cast<xcb_window_t>(window);
  xcb_generic_error_t *error = nullptr;
  auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), &error));
  if (!geometry)
    fail(QStringLiteral("cannot read the client area of window %1").arg(hex(id)), error);
  auto origin = reply(xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), &error));
  if (!origin)
    fail(QStringLiteral("cannot read the client area of window %1").arg(hex(id)), error);
  return {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
}

void X11Desktop::requestActivation(WindowHandle window)
{
  const auto id = static_cast<xcb_window_t>(window);
  windowRect(window); // fails for a window that does not exist
  if (windowManagerActive()) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = m_netActiveWindow;
    event.data.data32[0] = 2; // the request comes from a pager-like tool, which window managers obey
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
  } else {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
  }
  xcb_flush(m_connection);
}

void X11Desktop::activateWindow(WindowHandle window)
{
  requestActivation(window);
  QElapsedTimer waited;
  waited.start();
  while (foregroundWindow() != window) {
    if (waited.elapsed() > 1000)
      throw DesktopError(QStringLiteral("window %1 did not come to the front").arg(hex(static_cast<xcb_window_t>(window))).toStdString());
    QThread::msleep(10);
  }
}

void X11Desktop::setClipboardText(const QString &text)
{
  // The selection's owner must answer paste requests later on, which only
  // the GUI thread's event loop does.
  if (!qApp || QThread::currentThread() != qApp->thread())
    throw DesktopError("the clipboard can only be set on the GUI thread");
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void X11Desktop::sendKey(int virtualKey, bool down)
{
  const xcb_keysym_t keysym = keysymFor(virtualKey);
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(keysym ? xcb_key_symbols_get_keycode(m_keySymbols, keysym) : nullptr,
                                                             &std::free);
  if (!codes || codes.get()[0] == XCB_NO_SYMBOL)
    throw DesktopError(QStringLiteral("key %1 has no key on this keyboard").arg(virtualKey).toStdString());
  auto cookie = xcb_test_fake_input_checked(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes.get()[0], XCB_CURRENT_TIME,
                                            XCB_NONE, 0, 0, 0);
  if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie))
    fail(QStringLiteral("cannot send key %1").arg(virtualKey), error);
}

QImage X11Desktop::captureClient(WindowHandle window, const QRect &region)
{
  const auto id = static_cast<xcb_window_t>(window);
  if (region.isEmpty())
    throw DesktopError("cannot capture an empty region");
  // What the screen shows there, other windows over it included: the root
  // window's pixels at the region's place on the screen.
  xcb_generic_error_t *error = nullptr;
  auto origin = reply(xcb_translate_coordinates_reply(
      m_connection, xcb_translate_coordinates(m_connection, id, m_root, static_cast<int16_t>(region.x()), static_cast<int16_t>(region.y())),
      &error));
  if (!origin)
    fail(QStringLiteral("cannot capture window %1").arg(hex(id)), error);
  const QRect onScreen = QRect(origin->dst_x, origin->dst_y, region.width(), region.height());
  QImage result(region.size(), QImage::Format_RGB32);
  result.fill(Qt::black);
  // The root refuses a request that reaches past the screen's edge.
  const QRect visible = onScreen.intersected(QRect(0, 0, m_screenWidth, m_screenHeight));
  if (visible.isEmpty())
    return result;
  auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(visible.x()),
                              static_cast<int16_t>(visible.y()), static_cast<uint16_t>(visible.width()),
                              static_cast<uint16_t>(visible.height()), ~0u);
  auto image = reply(xcb_get_image_reply(m_connection, cookie, &error));
  if (!image)
    fail(QStringLiteral("cannot capture window %1").arg(hex(id)), error);
  const int stride = visible.width() * 4;
  if ((image->depth != 24 && image->depth != 32) || xcb_get_image_data_length(image.get()) < stride * visible.height())
    throw DesktopError(
        QStringLiteral("cannot capture window %1: a %2-bit screen is not supported").arg(hex(id)).arg(image->depth).toStdString());
  const uint8_t *data = xcb_get_image_data(image.get());
  const int left = visible.x() - onScreen.x();
  const int top = visible.y() - onScreen.y();
  for (int y = 0; y < visible.height(); ++y) {
    auto *line = reinterpret_cast<uint32_t *>(result.scanLine(top + y)) + left;
    std::memcpy(line, data + y * stride, static_cast<size_t>(stride));
    for (int x = 0; x < visible.width(); ++x)
      line[x] |= 0xFF000000u; // the X server leaves the unused byte as it likes
  }
  return result;
}

WaitResult X11Desktop::waitForChange(WindowHandle watched, std::chrono::milliseconds timeout)
{
  if (!m_rootSelected) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    m_rootSelected = true;
  }
  const auto target = static_cast<xcb_window_t>(watched);
  if (target != m_watched) {
    // A window that has gone answers with an error event, which is ignored.
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    const uint32_t watching = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (m_watched)
      xcb_change_window_attributes(m_connection, m_watched, XCB_CW_EVENT_MASK, &none);
    if (target)
      xcb_change_window_attributes(m_connection, target, XCB_CW_EVENT_MASK, &watching);
    m_watched = target;
  }
  xcb_flush(m_connection);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
      switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        // The window in front, or the watched window's title.
        const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        changed |= (notify->window == m_root && notify->atom == m_netActiveWindow) ||
                   (notify->window == m_watched && (notify->atom == m_netWmName || notify->atom == XCB_ATOM_WM_NAME));
        break;
      }
      case XCB_CONFIGURE_NOTIFY:
        // A window manager tells of a move with a synthetic event of its own.
        changed |= reinterpret_cast<xcb_configure_notify_event_t *>(event)->window == m_watched;
        break;
      case XCB_DESTROY_NOTIFY:
        changed |= reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == m_watched;
        break;
      default:
        break;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(m_connection))
      throw DesktopError("the connection to the display failed");
    if (changed)
      return WaitResult::Changed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {xcb_get_file_descriptor(m_connection), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
      (void)drained; // nonblocking: an empty counter is as good as a drained one
      return WaitResult::Interrupted;
    }
    if (ready == 0)
      return WaitResult::TimedOut;
  }
}

void X11Desktop::interruptWait()
{
  const uint64_t one = 1;
  ssize_t written = ::write(m_wakeFd, &one, sizeof one);
  (void)written; // the counter only fails to grow when it is already set
}

uint16_t X11Desktop::numLockModifier()
{
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> numLock(xcb_key_symbols_get_keycode(m_keySymbols, XK_Num_Lock), &std::free);
  if (!numLock)
    return 0;
  xcb_generic_error_t *error = nullptr;
  auto mapping = reply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), &error));
  if (!mapping)
    fail(QStringLiteral("cannot read the keyboard's modifiers"), error);
  // Eight modifiers, each with up to keycodes_per_modifier keys (0: none).
  const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(mapping.get());
  const int perModifier = mapping->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < perModifier; ++i)
      for (const xcb_keycode_t *code = numLock.get(); *code != XCB_NO_SYMBOL; ++code)
        if (keys[modifier * perModifier + i] == *code)
          return static_cast<uint16_t>(1u << modifier);
  return 0;
}

std::unique_ptr<HotkeyGrab> X11Desktop::grabHotkey(int key, std::function<void()> pressed)
{
  const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
  const int modifiers = key & int(Qt::KeyboardModifierMask);
  const int allowed = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const xcb_keysym_t keysym = keysymForQtKey(key & ~int(Qt::KeyboardModifierMask));
  if (keysym == 0 || (modifiers & ~allowed))
    throw DesktopError(QStringLiteral("%1 cannot be a hotkey").arg(name).toStdString());
  QVector<xcb_keycode_t> keycodes;
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(m_keySymbols, keysym), &std::free);
  for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
    if (!keycodes.contains(*code))
      keycodes << *code;
  if (keycodes.isEmpty())
    throw DesktopError(QStringLiteral("%1 cannot be a hotkey: its key is not on this keyboard").arg(name).toStdString());
  if (!QAbstractEventDispatcher::instance())
    throw DesktopError(QStringLiteral("cannot hold %1: a hotkey needs a thread with a Qt event loop").arg(name).toStdString());

  // Alt and Super are Mod1 and Mod4 in XKB's keyboard maps, which desktops
  // use; NumLock's modifier is looked up, as it is less settled.
  uint16_t base = 0;
  if (modifiers & Qt::ShiftModifier)
    base |= XCB_MOD_MASK_SHIFT;
  if (modifiers & Qt::ControlModifier)
    base |= XCB_MOD_MASK_CONTROL;
  if (modifiers & Qt::AltModifier)
    base |= XCB_MOD_MASK_1;
  if (modifiers & Qt::MetaModifier)
    base |= XCB_MOD_MASK_4;
  // A grab is for an exact set of modifiers, and the locks a user leaves on
  // count among them.
  const uint16_t numLock = numLockModifier();
  QVector<uint16_t> modifierSets;
  for (const uint16_t capsLock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK)})
    for (const uint16_t num : {uint16_t(0), numLock})
      if (!modifierSets.contains(base | capsLock | num))
        modifierSets << static_cast<uint16_t>(base | capsLock | num);
  return std::make_unique<X11HotkeyGrab>(m_display, name, keycodes, modifierSets, std::move(pressed));
}

bool X11Desktop::startsWithSystem()
{
  return xdgStartsWithSystem();
}

void X11Desktop::setStartWithSystem(bool on, const QString &program, const QString &folder)
{
  xdgSetStartWithSystem(on, program, folder);
}

} // namespace desktop
