#include "codes/app/firststart.h"
#include "codes/app/recognizecli.h"
#include "codes/app/stylesheet.h"
#include "codes/app/termination.h"
#include "codes/app/windowtools.h"
#include "codes/code_ui_main.h"
#include "codes/support/datafiles.h"
#include "platform/drawing.h"
#include "platform/screenpixels.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

int main(int argc, char *argv[])
{
  if (isRecognizeCommand(argc, argv))
    return runRecognizeCommand(argc, argv);
  useDisplayScaling();
  drawWithoutOpenGl();
  QApplication app(argc, argv);
  if (const std::optional<int> code = runWindowTool(app.arguments()))
    return *code;
  layOutInstalledFiles(QCoreApplication::applicationDirPath());
  // An installed panel's first start: example labels show what to do.
  const QString workbook = datafiles::kWorkbook;
  const bool newWorkbook = startExampleWorkbookIfAsked(app.arguments(), workbook);
  auto *window = new QMainWindow; // deleted when it closes
  Ui_MainWindow ui;
  ui.setupUi(window);
  PanelOptions options;
  // The model loads beside the window's start, not after the first capture.
  options.loadModelAtStart = true;
  Init_window_main controller(window, &ui, options);
  if (newWorkbook)
    showNewWorkbookNote(&ui, workbook);
  closeOnTermination(window);
  applyStyleSheet(window);
  window->show();
  const int code = app.exec();
  // A watcher pass may be waiting on the desktop or the network; the process
  // does not wait for it longer than a moment. Leaving at once skips the
  // destructors, so nothing the pass uses is torn down under it.
  if (!controller.stopWatcher(500))
    std::_Exit(code);
  return code;
}
