#pragma once
#include "codes/recognition/readpolicy.h"
#include "codes/recognition/recognitionsettings.h"

#include <QString>
#include <optional>

// Which engines read a capture, made concrete from the settings file, a
// choice that overrides it, and whether the cloud service is set up. The
// panel and `velinde --recognize` read names the same way through it.
struct RecognizerSetUp
{
  RecognitionEngine engine = RecognitionEngine::Auto; // never Auto once made
  double gate = 0.99;
  bool cloudSetUp = false;

  // Reads the [recognition] section of `settingsPath`; `chosen` replaces its
  // engine. A bad value gives a diagnostic line and the default.
  static RecognizerSetUp fromSettings(const QString &settingsPath, bool cloudSetUp, std::optional<RecognitionEngine> chosen = std::nullopt);

  // Whether the local engine reads captures.
  bool readsLocally() const { return engine != RecognitionEngine::Cloud; }
  // Whether the cloud service is asked, for every capture or for what the
  // local engine is not sure of.
  bool asksService() const { return cloudSetUp && engine != RecognitionEngine::Local; }
  // Whether local reads below the gate go to the service instead of the user.
  bool serviceBelowGate() const { return engine == RecognitionEngine::LocalFirst; }
  // Which engine reads the chat partners' names, in the user's words
  // ("本机识别", "云识别(未设置)", …).
  QString engineName() const;
};

// The local engine with the built model, loaded at its first read on the
// thread that reads. Throws LocalOcrError when the model cannot be loaded, at
// every read. For `velinde --recognize`, which reads once.
LocalReader localReaderLoadedOnFirstUse();

// The local engine with the built model, which starts loading at once on a
// thread of its own (never on the GUI thread) and reads there. Throws
// LocalOcrError when the model cannot be loaded, at every read.
LocalReader localReaderLoadingNow();
