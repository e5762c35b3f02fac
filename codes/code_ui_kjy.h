#pragma once
#include "codes/keysequence.h"
#include "codes/sending/phrasefile.h"
#include "codes/panel/phrasecheck.h"
#include "codes/sending/phrasesend.h"
#include "platform/desktop.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CustomerTable;
class QFrame;
class QLabel;
class QMainWindow;
class QPushButton;
class Ui_Form;
class Ui_MainWindow;

// What the phrase panel sends with, from the customer panel beside it.
struct SendParts
{
  // The labels, values and the customer shown; none: placeholders stay as
  // typed.
  const CustomerTable *customer = nullptr;
  // The desktop to paste and send through; none: the phrase panel's own,
  // connected at the first send.
  desktop::Connection *desktop = nullptr;
  // Who a chat window shows, for the send guard; empty: phrases holding a
  // customer's notes go unchecked.
  ChatNameProbe probe;
};

// The quick-phrase panel's controller: a table of stored phrases with a send
// button each, rows added and removed at the end, and the send mode (Enter or
// Ctrl+Enter) kept between runs. Made for each opening of the panel.
//
// A press of a send button is a PhraseSend of its own: the phrase, its
// [label] placeholders filled from the customer shown, goes into the current
// chat window, and a line in the panel says why when it does not.
class Init_ui_kjy : public QObject
{
  Q_OBJECT
public:
  // Builds the panel's behaviour and calls set().
  Init_ui_kjy(QFrame *window, Ui_Form *ui, QMainWindow *main_Window, Ui_MainWindow *ui_main, SendParts parts = {});
  ~Init_ui_kjy() override;

  void set();
  // Fills the table from the phrase file.
  void tab_init();
  // A phrase changed: the whole table is written to the phrase file.
  void cellChanged(int row, int column);
  void add_line();
  void sub_line();
  // A send-mode box changed: at most one stays checked; the choice is stored.
  void cb_state_changed(int state);
  // Sends the phrase of the clicked button's row (a PhraseSend): fills it,
  // puts it on the clipboard, brings the chat window to the front, pastes it
  // and presses the chosen send key. Returns before the keys are done (see
  // sendFinished); a press while a send is under way sends nothing and says
  // so.
  void send_message();
  // Sends the phrase of row `row`, as its send button does.
  void sendRow(int row);
  // Puts the keyboard in the phrase list, on a phrase: the arrow keys choose,
  // Enter sends, Esc goes back to the chat.
  void focusPhrases();
  // Brings the current chat window to the front again.
  void backToChat();
  // The text with every [label] of the customer table replaced by that
  // label's value, label after label in table order.
  QString message_formatting(const QString &text) const;
  // The line the panel shows about the last send; empty when all went well.
  QString notice() const;
  // Phrase `row` as it would be sent to the customer shown, as HTML with
  // what could not be filled marked; empty for a row with no phrase.
  QString preview(int row) const;
  // The question about the last press's gaps while it is open; null otherwise.
  PhraseCheck *phraseCheck() const { return m_check; }

  QFrame *window;
  Ui_Form *ui;
  QMainWindow *main_Window;
  Ui_MainWindow *ui_main;
  desktop::WindowHandle wechatHwnd = 0;
  bool isok = false;
  QString path = QStringLiteral("./datas/快捷语.txt");
  QString setPath = QStringLiteral("datas/changed.json");

protected:
  // A send button pressed, and released beside itself because the panel
  // moved under the pointer meanwhile, still counts as a click. A new style
  // or font of the table fits the rows to the buttons again.
  bool eventFilter(QObject *watched, QEvent *event) override;

signals:
  // A send has ended: the send key (or, with none chosen, the paste) went to
  // the chat window, or the send stopped short.
  void sendFinished(bool delivered);

private:
  QPushButton *sendButton();
  // Makes every row, and every row added later, at least as tall as a send
  // button needs, so that no button overlaps the next row.
  void fitRowsToSendButtons();
  void writeSendMode();
  moni::SendKey sendKey() const;
  // Sends what the press made, unless a send is still under way.
  void startSend(PhraseSend::Outgoing outgoing);
  void finishSend(bool delivered, const QString &notice);
  void showNotice(const QString &text);
  void updatePreview();

  PhraseFile m_file;
  bool m_fileUnreadable = false;
  SendParts m_parts;
  desktop::Connection m_ownDesktop;
  QPointer<QLabel> m_notice;          // goes with the frame, which may go first
  std::unique_ptr<PhraseSend> m_send; // the last press's
  QPointer<PhraseCheck> m_check;      // the question about a phrase's gaps, while open
  QPointer<QLabel> m_preview;         // the selected phrase as it would be sent
  // The send button under a held mouse button, and where on the screen the
  // pointer was when it went down.
  QPointer<QPushButton> m_pressed;
  QPoint m_pressedAt;
};
