// A customer switch on the panel: from findCustomer to the table filled and
// the row written back to the file. Prints, each the best of several:
// switch_ms, a customer shown for the first time (numbers and dates in the row
// become text, so the workbook is written); reshow_ms, a customer shown again
// (nothing to write); and first_switch_ms, the very first switch after start,
// whose save compresses the whole sheet. Usage: bench_panel FILE.xlsx SWITCHES
#include "codes/code_ui_main.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_panel FILE.xlsx SWITCHES\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const int switches = std::max(1, std::atoi(argv[2]));
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath(QStringLiteral("datas"));
  if (!QFile::copy(source, QStringLiteral("datas/客户信息.xlsx"))) {
    std::fprintf(stderr, "cannot copy %s\n", argv[1]);
    return 1;
  }
  auto *window = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(window);
  Init_window_main panel(window, &ui);

  using Clock = std::chrono::steady_clock;
  auto timeSwitch = [&](const QString &name) {
    const auto start = Clock::now();
    panel.findCustomer(name);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> first;
  std::vector<double> again;
  for (int i = 0; i < switches; ++i) {
    // Customers spread over the sheet, as a day's chats would be.
    const QString name = QStringLiteral("客户%1").arg((i * 3571) % 10000, 5, 10, QLatin1Char('0'));
    first.push_back(timeSwitch(name));
    again.push_back(timeSwitch(name));
  }
  std::printf("switch_ms %.1f\nreshow_ms %.1f\nfirst_switch_ms %.1f\n", *std::min_element(first.begin(), first.end()),
              *std::min_element(again.begin(), again.end()), first.front());
  delete window;
  return 0;
}
