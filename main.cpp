#include "code_ui_main.h"
#include "diagnostic.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTextCodec>

namespace {

// The style sheet is part of the installation; without it the panel still
// works, only plainer.
void applyStyleSheet(QMainWindow *window)
{
  QFile file(QStringLiteral("qss/main.qss"));
  if (!file.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("no style sheet (%1): %2").arg(file.fileName(), file.errorString()));
    return;
  }
  window->setStyleSheet(QTextCodec::codecForLocale()->toUnicode(file.readAll()));
}

} // namespace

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
