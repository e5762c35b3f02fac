#pragma once
#include "../platform/desktop.h"
#include "baiduOrz.h"
#include "recognition.h"
#include "xlsxCaoZuo.h"

#include <QObject>
#include <QFrame>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <vector>

class Init_ui_kjy;
class QCloseEvent;
class QLabel;
class QMainWindow;
class QScreen;
class QTableWidgetItem;
class Ui_Form;
class Ui_MainWindow;

// Applies the style sheet "qss/main.qss" (read in the system's code page) to
// the window. Without it the panel works, only plainer: a diagnostic line says so.
void applyStyleSheet(QWidget *window);

// Carries the watcher thread's notifications to the GUI thread. Both signals
// are connected with queued connections, so their receivers run from the GUI
// thread's event loop in the order emitted.
class MySignal : public QObject
{
  Q_OBJECT
signals:
  // Docking: the panel's target geometry and whether it is to be shown.
  void move_sg(int x, int y, int width, int height, bool visible);
  // A recognised chat partner name.
  void name_sg(const QString &name);
};

// How the panel's controller meets the desktop; tests choose.
struct PanelOptions
{
  // The desktop the watcher thread looks at; by default the one this process
  // runs on, connected from the watcher thread itself.
  std::shared_ptr<desktop::Desktop> watchDesktop;
  bool startWatcher = true;
  // The pause between passes when nothing on the desktop changes.
  std::chrono::milliseconds passInterval = std::chrono::milliseconds(300);
  // Whether a change on the desktop (the window in front, the chat window
  // moving) starts a pass at once; without it passes only follow the pause.
  bool wakeOnChange = true;
  // Whether recognised captures are remembered (in `recognitionMemoryPath`).
  bool rememberCaptures = true;
  // Where the recognition service's secret key is kept; by default the
  // system's credential store.
  std::shared_ptr<SecretStore> secrets;
};

// The controller of the side panel: opens the customer workbook, shows one
// customer at a time in `tabw_main`, stores every edit at once, and backs the
// workbook up when the panel closes. Not a widget; it lives as long as the
// process.
class Init_window_main : public QObject
{
  Q_OBJECT
public:
  // Opens the workbook and calls set(). `window` and `ui` must be set up.
  Init_window_main(QMainWindow *window, Ui_MainWindow *ui, PanelOptions options = {});
  // Stops the watcher thread, waiting for the pass in progress.
  ~Init_window_main() override;

  // Window set-up and signal wiring.
  void set();
  // The main window's close event: backs the workbook up, then quits.
  void close(QCloseEvent *event);

  // Shows the customer whose column-A text is `name`, adding a row for a new
  // name. A failure goes to the diagnostic output.
  void findCustomer(const QString &name);
  // Fills the table with the labels and one row's cells (empty for a new customer).
  void loadInfo(const std::vector<CellValue> &cells, const QString &name);
  // Colours `item` by the last colour keyword (in table order) that `value` holds.
  void set_colour(const QString &value, QTableWidgetItem *item);
  // Handles a change of a table cell: colour it, store the customer's row.
  void cellChanged(int row, int column);
  // Writes the table's values into the customer's row and saves the workbook.
  // A failure goes to the diagnostic output.
  void save();

  // Opens or closes the quick-phrase panel beside the customer table.
  void open_kjyj();

  // The watcher thread's body: a pass, then a pause of 0.3 s that a change of
  // the window in front, or a move of the chat window, cuts short; until
  // asked to stop.
  void getWeChatNameNow();
  // One pass: the window in front decides where the panel goes (through
  // move_sg), and a chat window's partner is recognised (through name_sg).
  // A failure ends the pass and goes to the diagnostic output.
  void watchOnce();
  // Docks the panel: its frame at (x + w, y), its client height h − 30; or
  // hides it. Runs on the GUI thread.
  void move_window(int x, int y, int w, int h, bool vis);
  // Asks the watcher thread to stop and waits up to `milliseconds` (forever
  // when negative); false when a pass is still running then.
  bool stopWatcher(int milliseconds);

  QMainWindow *window;
  Ui_MainWindow *ui;
  QPointer<QFrame> window_kjyj; // null once deleted with the main window
  bool kg_kjyj = false;
  std::unique_ptr<Ui_Form> ui_kjyj;
  int desktopWidth = 0;
  QScreen *screen = nullptr;
  int x = 0;
  int y = 0;
  int row = 0;
  int column = 0;
  int rowSelection = 0;
  QString excelPath = QStringLiteral("datas/客户信息.xlsx");
  QString phrasePath = QStringLiteral("./datas/快捷语.txt"); // the quick-phrase panel's file
  std::unique_ptr<KeHuGuanLi> kh;
  MySignal *move_sg = nullptr;
  std::unique_ptr<Baiduorc> bd;
  QString settingsPath = QStringLiteral("datas/settings.ini");
  QString standby_path = QStringLiteral("standby");
  QString imagePath; // the capture scratch file, set in set()
  QString recognitionMemoryPath = QStringLiteral("datas/recognized.json");
  // The recognition step; used by the watcher thread.
  std::unique_ptr<ChatRecognizer> recognizer;
  desktop::WindowHandle windowHwind = 0;
  // The last accepted chat window; the watcher thread's own.
  desktop::WindowHandle hwnd = 0;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void setUpTable();
  void openWorkbook();
  void showUnreadableWorkbook();
  void removeLeftoverTemporaries();
  // Runs `fill` with the table's change notifications held, then handles
  // them. A failed fill drops them: the table then shows only part of a row,
  // which must not be stored.
  template <typename Fill> void filling(Fill &&fill);
  void handleHeld();
  void onTableCellChanged(int row, int column);

  QPointer<QMainWindow> m_window; // the window is deleted when it closes
  std::unique_ptr<Init_ui_kjy> m_kjy;
  std::shared_ptr<desktop::Desktop> m_watchDesktop;
  std::shared_ptr<SecretStore> m_secrets;
  bool m_startWatcher = true;
  std::chrono::milliseconds m_passInterval;
  bool m_rememberCaptures = true;
  bool m_wakeOnChange = true;
  std::thread m_watcher;
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_watcherMutex;
  std::condition_variable m_watcherWake;
  bool m_watcherFinished = false;

  bool m_filling = false;
  bool m_handlingHeld = false;
  QVector<QPair<int, int>> m_held;
};
