#include "platform/drawing.h"

#include <QByteArray>
#include <QtGlobal>

void drawWithoutOpenGl()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
    qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
#endif
}
