#pragma once
#include "codes/baiduOrz.h"
#include "codes/panel/customertable.h"
#include "codes/panel/phrasecolumn.h"
#include "codes/panel/refusededits.h"
#include "codes/panel/statusline.h"
#include "codes/qjbl.h"
#include "codes/rows/workbookrows.h"
#include "codes/recognition/chatrecognizer.h"
#include "codes/recognition/namecheck.h"
#include "codes/sending/phrasesend.h"
#include "codes/support/datafiles.h"
#include "codes/watch/chatrules.h"
#include "codes/watch/chatwatcher.h"
#include "codes/watch/partnerprobe.h"
#include "codes/xlsxCaoZuo.h"
#include "platform/desktop.h"

#include <QFrame>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class EdgeHandle;
class Init_ui_kjy;
class NameOffer;
class QCloseEvent;
class QTableWidgetItem;
class QTimer;
class Ui_Form;
class Ui_MainWindow;
class WaitingForChat;

// Carries the watcher thread's notifications to the GUI thread. Both signals
// are connected with queued connections, so their receivers run from the GUI
// thread's event loop in the order emitted.
class MySignal : public QObject
{
  Q_OBJECT
signals:
  // Docking: the panel's target geometry and whether it is to be shown.
  void move_sg(int x, int y, int width, int height, bool visible);
  // A recognised chat partner name, with what its read rests on.
  void name_sg(const NameRead &read);
  // A name read too unsurely to be handed over: the user is asked.
  void offer_sg(const QString &guess);
  // How the reading of a new capture ended (a ChatRecognizer::Outcome).
  void read_sg(int outcome);
};

// How the panel's controller meets the desktop; tests choose.
struct PanelOptions
{
  // The desktop the watcher thread looks at; by default the one this process
  // runs on, connected from the watcher thread itself.
  std::shared_ptr<desktop::Desktop> watchDesktop;
  bool startWatcher = true;
  // The pause between passes while a chat window is in front and nothing on
  // the desktop changes.
  std::chrono::milliseconds passInterval = std::chrono::milliseconds(300);
  // The longest wait for a change while another program is in front.
  std::chrono::milliseconds idleInterval = std::chrono::seconds(5);
  // The recognition service's time-outs instead of the usual ones (0: the
  // usual); tests on a loaded machine give more room.
  int ocrConnectTimeoutMs = 0;
  int ocrRequestTimeoutMs = 0;
  // The local engine's reads instead of the built model's (tests).
  ChatRecognizer::LocalReader localReader;
  // Whether the built model starts loading at once, on a thread of its own,
  // rather than at the first capture (the program; tests that never read a
  // capture keep the cost away).
  bool loadModelAtStart = false;
  // Whether a change on the desktop (the window in front, the chat window
  // moving) starts a pass at once; without it passes only follow the pause.
  bool wakeOnChange = true;
  // Whether recognised captures are remembered (in `recognitionMemoryPath`).
  bool rememberCaptures = true;
  // Where the recognition service's secret key is kept; by default the
  // system's credential store.
  std::shared_ptr<SecretStore> secrets;
  // The desktop that phrases are pasted and sent through, on the GUI thread;
  // by default the one this process runs on, connected at the first send.
  std::shared_ptr<desktop::Desktop> sendDesktop;
  // Tells who the chat window shows, for the send guard; by default the
  // panel's own look at it (PartnerProbe).
  ChatNameProbe chatNameProbe;
};

// The controller of the side panel: opens the customer workbook, shows one
// customer at a time in `tabw_main`, stores every edit at once, and backs the
// workbook up when the panel closes. Not a widget; it lives as long as the
// process. It wires the parts and keeps them: the table's mechanics are
// CustomerTable's, the watcher thread is ChatWatcher's, the question about an
// unsure name is NameOffer's, the send guard's look at a chat is
// PartnerProbe's, and a phrase send goes from the phrase panel to the parts
// it needs without coming back here.
class Init_window_main : public QObject
{
  Q_OBJECT
public:
  // Opens the workbook and sets the window up. `window` and `ui` must be set up.
  Init_window_main(QMainWindow *window, Ui_MainWindow *ui, PanelOptions options = {});
  // Stops the watcher thread, waiting for the pass in progress.
  ~Init_window_main() override;

  // The operations the panel is known by. Those of the customer table and the
  // watcher are one line each, handing over to the part that does them;
  // closing, the phrase panel and docking act on the window itself.
  //
  // The main window's close event: backs the workbook up, then quits.
  void close(QCloseEvent *event);
  // Shows the customer whose column-A text is `name`, adding a row for a new
  // name. A failure goes to the diagnostic output.
  void findCustomer(const QString &name) { m_table->show(name); }
  // A name recognition handed over: shows its customer, adds one, or asks,
  // as far as the read goes (NameCheck); what is shown is told back to
  // recognition, which then knows those pixels by that name.
  void showRead(const NameRead &read);
  // Fills the table with the labels and one row's cells (empty for a new customer).
  void loadInfo(const std::vector<CellValue> &cells, const QString &name) { m_table->loadInfo(textsOf(cells), name); }
  // Colours `item` by the last colour keyword (in table order) that `value` holds.
  void set_colour(const QString &value, QTableWidgetItem *item) { CustomerTable::setColour(value, item); }
  // Handles a change of a table cell: colour it, store the customer's row.
  void cellChanged(int row, int column) { m_table->cellChanged(row, column); }
  // Writes the table's values into the customer's row and saves the workbook.
  // A failure goes to the diagnostic output.
  void save() { m_table->save(); }
  // Opens or closes the quick-phrase panel: beside the customer table, or in
  // its place where the screen has no room beside it.
  void open_kjyj();
  // Opens the quick-phrase panel if it is closed and puts the keyboard in
  // its list (the hotkey): the arrows choose, Enter sends, Esc goes back.
  void showPhrases();
  // The watcher thread's body: a pass, then a pause of 0.3 s that a change of
  // the window in front, or a move of the chat window, cuts short; until
  // asked to stop.
  void getWeChatNameNow() { m_watcher->run(); }
  // Docks the panel: its frame at (x + w, y), its client height h − 30; or
  // hides it. Runs on the GUI thread.
  void move_window(int x, int y, int w, int h, bool vis);
  // Shows the panel in front, where it was; the watcher leaves it there
  // until a chat window comes to the front.
  void showPanel();
  // Whether a handle at the screen's edge brings the panel back while it
  // hides: for a desktop without a tray, where nothing else would.
  void useEdgeHandle(bool on);

  // What the program around the panel works with.
  //
  // The panel's window; null once it has closed.
  QMainWindow *mainWindow() const { return m_window.data(); }
  // The line under the buttons that tells the user what needs their attention.
  StatusLine *statusLine() const { return m_status; }
  // The edits the rows refused for good: its window, reached from the status
  // line's 查看 and from its action for 菜单.
  RefusedEdits *refusedEdits() const { return m_refused; }
  // Which engine reads the chat partners' names, in the user's words.
  QString readingEngine() const { return m_readingEngine; }
  // The chat window the panel last docked to; 0 before the first. Any thread.
  desktop::WindowHandle dockedChat() const { return qjbl::get_hwnd(); }
  // The chat programs the panel docks to: the built-in ones, with the file's.
  const ChatRules &chatRules() const { return m_chatRules; }
  // Who a chat window shows, as the send guard asks it. Throws DesktopError.
  const ChatNameProbe &partnerProbe() const { return chatNameProbe; }
  // The desktop that phrases are sent through on the GUI thread, connected
  // at its first use.
  desktop::Connection &sendDesktop() { return m_sendDesktop; }
  // Takes the recognition settings saved since the start: the watcher stops
  // after its pass, the recognition client and engines are made anew, and
  // the watcher goes on.
  void reloadRecognitionSettings();
  // Takes the chat programs file anew (after 设置 wrote a rule into it): the
  // watcher stops after its pass, the rules are read, and it goes on. The
  // file's problems go to the diagnostic output, as at the start.
  void reloadChatRules();
  // Asks the watcher thread to stop and waits up to `milliseconds` (forever
  // when negative); false when a pass is still running then.
  bool stopWatcher(int milliseconds) { return m_watcher->stop(milliseconds); }
  // One pass of the watcher, on the calling thread: the window in front
  // decides where the panel goes (through move_sg), and a chat window's
  // partner is recognised (through name_sg). A failure ends the pass and
  // goes to the diagnostic output.
  void watchOnce() { m_watcher->watchOnce(); }

  // The parts, for the tests that look at them.
  //
  // The workbook; only in workbook mode.
  KeHuGuanLi &workbook() const { return *kh; }
  // The customers' rows the table shows: the workbook's, or the team's.
  CustomerRows &rows() const { return *m_rows; }
  const CustomerTable &table() const { return *m_table; }
  // The open (or last opened) quick-phrase panel's controller, frame and
  // form; null before the first opening.
  Init_ui_kjy *phrasePanel() const { return m_kjy.get(); }
  QFrame *phraseFrame() const { return window_kjyj; }
  Ui_Form *phraseForm() const { return ui_kjyj.get(); }
  bool phrasePanelOpen() const { return kg_kjyj; }
  PhraseColumn *phraseColumn() const { return m_phraseColumn; }
  // The handle at the screen's edge; null without one.
  EdgeHandle *edgeHandle() const { return m_edgeHandle.get(); }
  // The last chat window the watcher accepted (its own record, beside the
  // published one), and the panel's own window.
  desktop::WindowHandle chatWindow() const { return hwnd; }
  desktop::WindowHandle ownWindow() const { return windowHwind; }
  // The carrier of the watcher thread's notifications.
  MySignal *watcherSignals() const { return move_sg; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The team's rows when the settings name a server, else the workbook's.
  void openRows();
  // The text forms of one row's cells.
  static QStringList textsOf(const std::vector<CellValue> &cells)
  {
    QStringList texts;
    for (const CellValue &cell : cells)
      texts << cell.text;
    return texts;
  }
  // Window set-up and signal wiring.
  void set();
  void setUpRecognitionClient();
  void setUpRecognition();
  void loadChatRules();
  void openWorkbook();
  void showUnreadableWorkbook();
  // Edits an earlier run could only keep in standby/, until the user saw them.
  void showUnsavedCopies();
  void removeLeftoverTemporaries();
  void showReadOutcome(int outcome);
  // Asks the user to confirm or correct a name read too unsurely (an empty
  // guess takes the question away). Enter hands the name over.
  void showOffer(const QString &guess);

  QMainWindow *window;
  Ui_MainWindow *ui;
  QPointer<QMainWindow> m_window; // the window is deleted when it closes
  QPointer<QFrame> window_kjyj;   // null once deleted with the main window
  bool kg_kjyj = false;
  std::unique_ptr<Ui_Form> ui_kjyj;
  std::unique_ptr<Init_ui_kjy> m_kjy;
  QPointer<PhraseColumn> m_phraseColumn; // goes with the window
  // Until the first chat docks the panel.
  std::unique_ptr<WaitingForChat> m_waiting;
  std::unique_ptr<EdgeHandle> m_edgeHandle;
  QString excelPath = datafiles::kWorkbook;
  QString phrasePath = datafiles::kPhrases; // the quick-phrase panel's file
  QString settingsPath = datafiles::kSettings;
  QString standby_path = datafiles::kStandby;
  // Why team mode could not start this run; empty when it did or was not asked for.
  QString m_teamOffReason;
  QString imagePath = datafiles::kCapture; // the capture scratch file
  QString recognitionMemoryPath = datafiles::kRecognitionMemory;
  QString chatProgramsPath = datafiles::kChatPrograms;
  std::unique_ptr<KeHuGuanLi> kh;
  std::unique_ptr<CustomerRows> m_rows;
  std::unique_ptr<CustomerTable> m_table;
  MySignal *move_sg = nullptr;
  std::unique_ptr<Baiduorc> bd;
  // The chat programs docked to: the built-in ones, with those of the file.
  ChatRules m_chatRules;
  // The recognition step; used by the watcher thread.
  std::unique_ptr<ChatRecognizer> recognizer;
  desktop::WindowHandle windowHwind = 0;
  // The last accepted chat window; the watcher thread's own.
  desktop::WindowHandle hwnd = 0;
  std::unique_ptr<ChatWatcher> m_watcher;
  // The GUI thread's desktop: phrases are sent through it, and the send
  // guard looks at chat windows through it.
  desktop::Connection m_sendDesktop;
  PartnerProbe m_partnerProbe;
  // Who the chat window shows, asked before a phrase holding a customer's
  // notes is pasted: the options' probe, else m_partnerProbe.
  ChatNameProbe chatNameProbe;
  std::unique_ptr<NameOffer> m_offer;
  NameCheck m_nameCheck;
  QPointer<StatusLine> m_status;
  QPointer<RefusedEdits> m_refused; // goes with the window
  QString m_readingEngine;
  std::shared_ptr<SecretStore> m_secrets;
  bool m_startWatcher = true;
  bool m_rememberCaptures = true;
  ChatRecognizer::LocalReader m_localReader;
  bool m_loadModelAtStart = false;
  int m_ocrConnectTimeoutMs = 0;
  int m_ocrRequestTimeoutMs = 0;
  // Several writers on one workbook: on a short timer, a failed save is
  // retried, or a newer version is taken from disk.
  QTimer *m_workbookTimer = nullptr;
};
