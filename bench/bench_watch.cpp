// The cost of one watcher pass with the X11 backend: a chat window in front
// and nothing changing, as through most of a working day. Prints the CPU
// time (this thread) and the wall time of a pass, averaged over PASSES.
// Run it on a display with a window manager (bench/run.sh uses Xvfb and
// openbox). Usage: bench_watch PASSES
#include "platform/x11/x11desktop.h"
#include "codes/code_ui_main.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double threadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A WeChat-like window made over a connection of its own, as WeChat would.
xcb_window_t makeChatWindow(xcb_connection_t *c)
{
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t id = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 100, 100, 700, 500, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                    nullptr);
  auto intern = [c](const char *name) {
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  };
  const char title[] = "微信";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern("_NET_WM_NAME"), intern("UTF8_STRING"), 8, sizeof title - 1, title);
  const char wmClass[] = "wechat\0WeChatMainWndForPC";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
  xcb_map_window(c, id);
  xcb_flush(c);
  return id;
}

} // namespace

int main(int argc, char *argv[])
{
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());

  xcb_connection_t *chat = xcb_connect(nullptr, nullptr);
  const xcb_window_t window = makeChatWindow(chat);
  auto desk = std::make_shared<desktop::X11Desktop>();
  for (int i = 0; i < 100 && desk->foregroundWindow() != window; ++i) {
    try {
      desk->activateWindow(window);
    } catch (const desktop::DesktopError &) {
    }
  }
  if (desk->foregroundWindow() != window) {
    std::fprintf(stderr, "the chat window did not come to the front\n");
    return 1;
  }

  auto *panelWindow = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(panelWindow);
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  Init_window_main panel(panelWindow, &ui, options);
  panel.watchOnce(); // the first pass docks; the ones measured find nothing changed
  app.processEvents();

  const double cpuStart = threadCpuMs();
  const auto wallStart = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    panel.watchOnce();
    if (i % 100 == 0)
      app.processEvents(); // the GUI thread's share: move_window finds the geometry unchanged
  }
  const double cpu = (threadCpuMs() - cpuStart) / passes;
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count() / passes;
  std::printf("pass_cpu_ms %.4f\npass_wall_ms %.4f\n", cpu, wall);
  delete panelWindow;
  xcb_disconnect(chat);
  return 0;
}
