#include "codes/app/aboutbox.h"
#include "codes/app/firststart.h"
#include "codes/app/panelhotkey.h"
#include "codes/app/panelmenu.h"
#include "codes/app/recognizecli.h"
#include "codes/app/singleinstance.h"
#include "codes/app/teamcli.h"
#include "codes/app/stylesheet.h"
#include "codes/app/termination.h"
#include "codes/app/windowtools.h"
#include "codes/code_ui_main.h"
#include "codes/panel/refusededits.h"
#include "codes/settings/settingswindow.h"
#include "codes/support/datafiles.h"
#include "codes/support/diagnostic.h"
#include "codes/support/logfile.h"
#include "platform/drawing.h"
#include "platform/screenpixels.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

namespace {

// What the tray's (or the menu button's) actions do, and what it tells.
void connectPanelMenu(PanelMenu &menu, Init_window_main &controller, Ui_MainWindow &ui, SecretStore &secrets, PanelHotkey &hotkey)
{
  QMainWindow *window = controller.mainWindow();
  QObject::connect(&menu, &PanelMenu::openSettings, window, [&menu, &controller, &secrets, &hotkey, window] {
    static QPointer<SettingsWindow> open;
    if (!open) {
      try {
        open = new SettingsWindow(SettingsWindow::Files{}, controller.sendDesktop().get(), secrets, window);
      } catch (const std::exception &e) {
        diagnostic(QStringLiteral("the settings cannot be shown: ") + QString::fromUtf8(e.what()));
        return;
      }
      open->setAttribute(Qt::WA_DeleteOnClose);
      ChatProgramsProbe probe;
      probe.lastChat = [&controller] { return controller.dockedChat(); };
      probe.nameShownIn = [&controller](desktop::WindowHandle chat) { return controller.partnerProbe()(chat); };
      probe.rules = [&controller] { return controller.chatRules(); };
      open->setChatProgramsProbe(std::move(probe));
      QObject::connect(open, &SettingsWindow::chatRulesWritten, &controller, &Init_window_main::reloadChatRules);
      open->setHotkeyProblem(hotkey.problem());
      QObject::connect(&hotkey, &PanelHotkey::problemChanged, open, &SettingsWindow::setHotkeyProblem);
      QObject::connect(open, &SettingsWindow::saved, &menu, [&menu, &controller, &hotkey] {
        controller.reloadRecognitionSettings();
        hotkey.reload();
        menu.setState(controller.readingEngine(), controller.table().shownCustomer().value_or(QString()));
      });
    }
    open->show();
    open->raise();
    open->activateWindow();
  });
  QObject::connect(&menu, &PanelMenu::showPanel, &controller, &Init_window_main::showPanel);
  QObject::connect(&menu, &PanelMenu::openWorkbook, ui.bt_excel, &QPushButton::click);
  QObject::connect(&menu, &PanelMenu::openDataFolder, window, [] {
    const QString folder = QFileInfo(datafiles::kWorkbook).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
      diagnostic(QStringLiteral("the desktop could not open the folder %1").arg(folder));
  });
  menu.addEditActions(controller.table().undoAction(), controller.table().redoAction());
  menu.addPanelAction(controller.refusedEdits()->action());
  QObject::connect(&menu, &PanelMenu::showAbout, window, [window] { showAboutBox(window); });
  // As the close button: the workbook is backed up on the way out.
  QObject::connect(&menu, &PanelMenu::quit, window, &QWidget::close);
  QObject::connect(controller.statusLine(), &StatusLine::serious, &menu, &PanelMenu::notify);
  menu.setState(controller.readingEngine(), QString());
  QObject::connect(&controller.table(), &CustomerTable::shown, &menu,
                   [&menu, &controller](const QString &name) { menu.setState(controller.readingEngine(), name); });
}

} // namespace

int main(int argc, char *argv[])
{
  if (isRecognizeCommand(argc, argv))
    return runRecognizeCommand(argc, argv);
  if (isTeamCommand(argc, argv))
    return runTeamCommand(argc, argv);
  useDisplayScaling();
  drawWithoutOpenGl();
  QApplication app(argc, argv);
  if (const std::optional<int> code = runWindowTool(app.arguments()))
    return *code;
  setDiagnosticLogFile(datafiles::kLog, datafiles::kLogCap);
  SingleInstance instance(datafiles::kRunning, datafiles::kShowRequest);
  if (!instance.claim())
    return 0;
  // The panel hides whenever no chat is in front, and then a closed dialog
  // (设置, the About box) is the last window: the program ends only by
  // 退出 or the panel's close button, through close() and its backup.
  app.setQuitOnLastWindowClosed(false);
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
  const std::unique_ptr<SecretStore> secrets = systemSecretStore();
  auto *menu = new PanelMenu(window, ui.verticalLayout); // goes with the window
  // The hotkey goes before the desktop it holds the key on, the controller's.
  PanelHotkey hotkey(controller.sendDesktop(), datafiles::kSettings);
  QObject::connect(&hotkey, &PanelHotkey::pressed, &controller, [&controller] {
    controller.showPanel();
    controller.showPhrases();
  });
  QObject::connect(&hotkey, &PanelHotkey::problemChanged, window, [&controller](const QString &problem) {
    if (!problem.isEmpty())
      controller.statusLine()->flash(problem + QStringLiteral("(在“设置”→“程序”里换)"), 15000);
  });
  hotkey.reload();
  connectPanelMenu(*menu, controller, ui, *secrets, hotkey);
  // Without a tray, the hidden panel would be out of reach.
  controller.useEdgeHandle(!menu->hasTray());
  closeOnTermination(window);
  QObject::connect(&instance, &SingleInstance::showRequested, &controller, &Init_window_main::showPanel);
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
