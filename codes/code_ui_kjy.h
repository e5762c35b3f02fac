#pragma once
#include "../platform/desktop.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QFrame;
class QMainWindow;
class QPushButton;
class Ui_Form;
class Ui_MainWindow;

// The phrase file: one phrase per line, split at CR LF, LF or CR. A file that
// is valid UTF-8 (with or without a byte-order mark) is read and written back
// as UTF-8, keeping its mark; any other file, and a new one, as GB18030, which
// reads every GBK file as GBK does and can store every character.
struct PhraseFile
{
  enum class Encoding { Gb18030, Utf8, Utf8WithBom };

  // Reads `path`; a missing file gives no phrases. Throws std::runtime_error
  // for a file that exists but cannot be read.
  static PhraseFile read(const QString &path);
  // Replaces the file with `text` in this file's encoding, in one step;
  // throws std::runtime_error.
  void write(const QString &path, const QString &text) const;

  bool exists = false;
  Encoding encoding = Encoding::Gb18030;
  QStringList phrases;
};

// The quick-phrase panel's controller: a table of stored phrases with a send
// button each, rows added and removed at the end, and the send mode (Enter or
// Ctrl+Enter) kept between runs. Made for each opening of the panel.
class Init_ui_kjy : public QObject
{
  Q_OBJECT
public:
  // Builds the panel's behaviour and calls set().
  Init_ui_kjy(QFrame *window, Ui_Form *ui, QMainWindow *main_Window, Ui_MainWindow *ui_main);

  void set();
  // Fills the table from the phrase file.
  void tab_init();
  // A phrase changed: the whole table is written to the phrase file.
  void cellChanged(int row, int column);
  void add_line();
  void sub_line();
  // A send-mode box changed: at most one stays checked; the choice is stored.
  void cb_state_changed(int state);
  // Sends the phrase of the clicked button's row.
  void send_message();

  QFrame *window;
  Ui_Form *ui;
  QMainWindow *main_Window;
  Ui_MainWindow *ui_main;
  desktop::WindowHandle wechatHwnd = 0;
  bool isok = false;
  QString path = QStringLiteral("./datas/快捷语.txt");
  QString setPath = QStringLiteral("datas/changed.json");

private:
  QPushButton *sendButton();
  void writeSendMode();

  PhraseFile m_file;
  bool m_fileUnreadable = false;
};
