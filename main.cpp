#include "xlsxCaoZuo.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
  QApplication app(argc, argv);
  KeHuGuanLi kh(QStringLiteral("datas/客户信息.xlsx"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Velinde"));
  window.resize(232, 555);
  window.show();
  return app.exec();
}
