#pragma once
#include "xlsxCaoZuo.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <vector>

class QCloseEvent;
class QLabel;
class QMainWindow;
class QScreen;
class QTableWidgetItem;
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

// The controller of the side panel: opens the customer workbook, shows one
// customer at a time in `tabw_main`, stores every edit at once, and backs the
// workbook up when the panel closes. Not a widget; it lives as long as the
// process.
class Init_window_main : public QObject
{
  Q_OBJECT
public:
  // Opens the workbook and calls set(). `window` and `ui` must be set up.
  Init_window_main(QMainWindow *window, Ui_MainWindow *ui);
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

  QMainWindow *window;
  Ui_MainWindow *ui;
  int desktopWidth = 0;
  QScreen *screen = nullptr;
  int x = 0;
  int y = 0;
  int row = 0;
  int column = 0;
  int rowSelection = 0;
  QString excelPath = QStringLiteral("datas/客户信息.xlsx");
  std::unique_ptr<KeHuGuanLi> kh;
  MySignal *move_sg = nullptr;
  QString standby_path = QStringLiteral("standby");
  WId windowHwind = 0;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void setUpTable();
  void openWorkbook();
  void showUnreadableWorkbook();
  // Runs `fill` with the table's change notifications held, then handles
  // them. A failed fill drops them: the table then shows only part of a row,
  // which must not be stored.
  template <typename Fill> void filling(Fill &&fill);
  void handleHeld();
  void onTableCellChanged(int row, int column);

  bool m_filling = false;
  bool m_handlingHeld = false;
  QVector<QPair<int, int>> m_held;
};
