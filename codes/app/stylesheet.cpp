#include "codes/app/stylesheet.h"

#include "codes/support/diagnostic.h"

#include <QFile>
#include <QTextCodec>
#include <QWidget>

void applyStyleSheet(QWidget *window)
{
  QFile file(QStringLiteral("qss/main.qss"));
  if (!file.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("no style sheet (%1): %2").arg(file.fileName(), file.errorString()));
    return;
  }
  window->setStyleSheet(QTextCodec::codecForLocale()->toUnicode(file.readAll()));
}
