#pragma once
// The fixture of the tests that drive the whole panel: a working folder of
// its own, the diagnostic lines caught, and a panel on a main window of its
// own that is closed and deleted after each test.
#include "codes/code_ui_main.h"
#include "codes/recognition/localocr.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

// The local engine with the model in `dir`, loaded at its first read on the
// watcher thread, as the panel's own engine is.
inline ChatRecognizer::LocalReader localReaderFrom(const QString &dir)
{
  auto engine = std::make_shared<std::unique_ptr<LocalOcr>>();
  return [engine, dir](const QImage &image) {
    if (!*engine)
      *engine = LocalOcr::load(dir);
    return (*engine)->read(image);
  };
}

class PanelHarness : public ::testing::Test
{
protected:
  testutil::WorkingFolder folder;
  testutil::DiagnosticCapture capture;
  QStringList &diagnostics = capture.lines;
  QPointer<QMainWindow> window;
  Ui_MainWindow ui;
  std::unique_ptr<Init_window_main> panel;

  // Opens the panel over the working folder's files.
  void openPanel(const PanelOptions &options = {})
  {
    window = new QMainWindow;
    ui.setupUi(window);
    panel = std::make_unique<Init_window_main>(window, &ui, options);
  }
  // What the panel said goes with a failure.
  void TearDown() override
  {
    if (HasFailure())
      std::printf("diagnostics:\n%s\n", qPrintable(capture.lines.join('\n')));
    panel.reset();
    delete window.data();
  }
};
