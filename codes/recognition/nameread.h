#pragma once
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a read of a chat window's name area saw besides the pixels: where the
// name stands, which window it is, and what that chat program shows of its
// own.
struct CaptureFacts
{
  quintptr window = 0; // the chat window, as the desktop names it
  // The name begins where a name begins: at the pane's left margin with
  // nothing before it (a fixed name area does by construction).
  bool atMargin = true;
  // Texts the program itself shows, which never name a partner: its labels,
  // and the window's title where the title never names the partner.
  QStringList ownTexts;
};

// A chat partner's name handed over by recognition, with what it rests on,
// so that the panel can tell a read strong enough to add a customer from one
// that may only show a customer it knows.
struct NameRead
{
  enum class Source {
    Capture, // read from the pixels of a name area or a header
    Title,   // the window's title names the partner
    Taught,  // the user confirmed, corrected or picked it
  };

  QString name;
  Source source = Source::Capture;
  QByteArray key; // the capture's pixels (RecognitionMemory::key); empty for a title
  CaptureFacts facts;
  // The memory named these pixels: the panel showed this name for them before.
  bool remembered = false;
  // How many passes in a row read this name: 1 for a header perhaps caught
  // while the program redrew it, 2 once the next pass agreed.
  int passes = 1;
  // Read surely but for which stroke (一 or a dash) each of its one-stroke
  // characters is: it shows the one customer whose name fits with a stroke
  // at each such place, and adds none.
  bool strokesUntold = false;
};

Q_DECLARE_METATYPE(NameRead)
