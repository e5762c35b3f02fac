#pragma once
#include "codes/recognition/nameread.h"
#include "codes/recognition/readpolicy.h"
#include "codes/recognition/recognitionmemory.h"

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QString>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <utility>

// The recognition step of the watcher: from a capture of a chat window's name
// area, or from a chat window's title, to the chat partner's name, handed over
// through `handOver` with what it rests on. The panel decides what to show,
// and says so through shown(): only then are the pixels remembered as that
// name. Runs on the watcher thread only, except teach(), shown() and
// nameShownBy().
class ChatRecognizer
{
public:
  // How the reading of a new capture ended.
  enum class Outcome {
    Named,         // a name was handed over, or offered to the user
    Unread,        // the engines read nothing there
    ServiceFailed, // the recognition service could not be asked or answered
    NoEngine,      // the local engine cannot be used, and there is no service
  };

  // Recognises a PNG image: the service's JSON reply, or nothing for a reply
  // without a usable result. Throws for a request that cannot be made.
  using Service = RecognitionService;

  // The local engine: reads a capture. Throws LocalOcrError when it cannot
  // be used (it then is not asked again, and the service stands in).
  using LocalReader = ::LocalReader;

  struct Options
  {
    QString imagePath;                         // the scratch file that shows the last capture
    Service service;                           // none: only remembered captures are named
    std::shared_ptr<RecognitionMemory> memory; // none: every new capture is asked for
    LocalReader local;                         // asked before the service when set
    double gate = 0.99;                        // local reads less sure than this are never handed over
    // A local read below the gate goes to the service (when there is one)
    // instead of to the user.
    bool serviceBelowGate = false;
    // A local read below the gate, for the user to confirm or correct.
    std::function<void(const QString &guess)> offer;
    // Told how each new capture's reading ended (the watcher thread).
    std::function<void(Outcome)> outcome;
  };

  using HandOver = std::function<void(const NameRead &)>;

  ChatRecognizer(Options options, HandOver handOver);

  // A capture of the name area. It is read only when it differs from the
  // last capture read (or answered by the service), or after a
  // title-derived name, and the memory does not know it; ReadPolicy decides
  // which engine reads it. Failures of the service go to the diagnostic
  // output, ending with "识图直接报错了". `inHeader`: the capture is a name
  // found in a chat pane's header, where a group's name ends in its member
  // count, which is not part of the name. A name read from fresh pixels is
  // handed over once (passes 1), and again (passes 2) when the next pass
  // finds the same pixels or reads the same name.
  void fromCapture(const QImage &capture, bool inHeader = false, const CaptureFacts &facts = {});
  // The chat window in front shows no name this pass (none, or one that
  // something stands over): the passes that read a name are no longer in a
  // row.
  void noName();
  // The user confirmed or corrected the name last offered (or, with no offer
  // pending, answered about the name last handed over): it is handed over
  // as the user's word. Any thread.
  void teach(const QString &name);
  // The panel showed a customer for `read`: its pixels are remembered as its
  // name, and the send guard takes them for that name. Any thread.
  void shown(const NameRead &read);

  // A chat window that names its partner in its title: `name`, taken from it.
  void fromTitle(const QString &name, const CaptureFacts &facts = {});

  // The name the chat shows, judged from a fresh capture of its name area:
  // the name the panel showed for those pixels, or nothing when it has not
  // shown one for them. Any thread.
  std::optional<QString> nameShownBy(const QImage &capture) const;

  // The PNG bytes of the last capture that an engine read, or for which the
  // service was asked and answered; empty never equals a capture.
  QByteArray img_2;
  // Set by a title-derived name: the next capture is looked at even when it
  // equals img_2.
  bool change = false;

private:
  void handOverCapture(NameRead read);
  void writeScratchFile(const QByteArray &png);
  void tell(Outcome outcome) const;

  Options m_options;
  ReadPolicy m_reader;
  HandOver m_handOver;
  bool m_scratchFailureReported = false;
  // The last read of fresh pixels that no later pass has agreed with yet,
  // and the name the previous pass read (empty when it read none).
  std::optional<NameRead> m_unsettled;
  QString m_previousName;
  mutable std::mutex m_lastMutex;
  QByteArray m_handedKey; // the capture last handed over
  CaptureFacts m_handedFacts;
  QByteArray m_shownKey; // the capture the panel last showed a customer for, and its name
  QString m_shownName;
  QByteArray m_offeredKey; // the capture whose reading the user was asked about
};
