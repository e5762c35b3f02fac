#pragma once
#include "platform/desktop.h"
#include "codes/sending/keysequence.h"
#include "codes/sending/phrasefile.h"
#include "codes/sending/sendcontext.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Mouse_And_Key;
class QFrame;
class QLabel;
class QMainWindow;
class QPushButton;
class Ui_Form;
class Ui_MainWindow;

// The quick-phrase panel's controller: a table of stored phrases with a send
// button each, rows added and removed at the end, and the send mode (Enter or
// Ctrl+Enter) kept between runs. Made for each opening of the panel.
//
// Sending pastes a phrase, its [label] placeholders filled from the customer
// shown, into the current chat window. Keys only ever go to that window: when
// it is missing, closed or will not come to the front, or leaves the front
// mid-send, no further key is pressed, and a line in the panel says why. A
// phrase holding a customer's notes is pasted only into that customer's chat
// (the send context's probe decides).
class Init_ui_kjy : public QObject
{
  Q_OBJECT
public:
  // Builds the panel's behaviour and calls set(). `context` gives the
  // customer's fields, the desktop to send through, who is shown and who the
  // chat shows; without it, placeholders stay as typed, sending uses this
  // process's desktop and checks no names.
  Init_ui_kjy(QFrame *window, Ui_Form *ui, QMainWindow *main_Window, Ui_MainWindow *ui_main,
              SendContext *context = nullptr);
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
  // Sends the phrase of the clicked button's row: fills it, puts it on the
  // clipboard, brings the chat window to the front, pastes it and presses the
  // chosen send key. Returns before the keys are done (see sendFinished); a
  // press while a send is under way sends nothing and says so.
  void send_message();
  // The text with every [label] of the customer table replaced by that
  // label's value, label after label in table order.
  QString message_formatting(const QString &text) const;
  // The line the panel shows about the last send; empty when all went well.
  QString notice() const;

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
  // What one press sends, fixed at the press.
  struct Outgoing
  {
    QString message;
    bool holdsNotes = false; // a placeholder was filled
    std::optional<QString> customer; // whose notes filled it
    moni::SendKey sendKey = moni::SendKey::None;
  };

  QPushButton *sendButton();
  // Makes every row, and every row added later, at least as tall as a send
  // button needs, so that no button overlaps the next row.
  void fitRowsToSendButtons();
  void writeSendMode();
  QString fillPlaceholders(QString text, bool *filled) const;
  desktop::Desktop &sendDesktop();
  void checkChatPartner();
  void paste();
  void keysDone(const QString &failure);
  // Ends a send that did not reach the chat: the panel shows `shown`, the
  // diagnostic output gets `detail`.
  void refuse(const QString &shown, const QString &detail);
  void finishSend(bool delivered);
  void showNotice(const QString &text);

  PhraseFile m_file;
  bool m_fileUnreadable = false;
  SendContext *m_context = nullptr;
  std::unique_ptr<desktop::Desktop> m_ownDesktop;
  QPointer<QLabel> m_notice; // goes with the frame, which may go first
  bool m_sending = false;
  bool m_leftFront = false;
  Outgoing m_outgoing;
  QElapsedTimer m_guardClock;
  std::unique_ptr<Mouse_And_Key> m_keys;
  // The send button under a held mouse button, and where on the screen the
  // pointer was when it went down.
  QPointer<QPushButton> m_pressed;
  QPoint m_pressedAt;
};
