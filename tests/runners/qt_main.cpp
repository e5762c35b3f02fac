// GoogleTest with a QApplication, for the tests of widgets. On Linux they run
// on the offscreen platform unless another one is asked for; on Windows, whose
// Qt has only its own platform, on that.
#include "platform/drawing.h"
#include "platform/screenpixels.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // As the program does. Without OpenGL, too: the system's OpenGL stack,
  // loaded for the first window on X11, leaves allocations that the leak
  // checker of a sanitized build reports at exit.
  useDisplayScaling();
  drawWithoutOpenGl();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
