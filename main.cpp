#include "code_ui_main.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
  QApplication app(argc, argv);
  auto *window = new QMainWindow; // deleted when it closes
  Ui_MainWindow ui;
  ui.setupUi(window);
  Init_window_main controller(window, &ui);
  applyStyleSheet(window);
  window->show();
  return app.exec();
}
