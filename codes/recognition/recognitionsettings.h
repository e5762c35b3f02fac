#pragma once
#include <QString>

#include <optional>

// Which engine turns a capture into a name.
enum class RecognitionEngine {
  Auto,       // the cloud service when [ocr] names a host, else the local engine
  Local,      // the local engine only
  Cloud,      // the cloud service only
  LocalFirst, // the local engine; the cloud service for reads below the gate
};

struct RecognitionSettings
{
  RecognitionEngine engine = RecognitionEngine::Auto;
  double gate = 0.99; // reads at least this sure are handed over as names
};

// Reads the [recognition] section of the settings file: `engine` (auto, local,
// cloud or local-first) and `gate` (a number from 0 to 1). A missing file or
// key gives the default; a bad value gives a diagnostic line and the default.
RecognitionSettings loadRecognitionSettings(const QString &path);

// `Auto` made concrete: Cloud when the cloud service is set up, else Local.
// The other choices stay as they are.
RecognitionEngine resolvedEngine(RecognitionEngine engine, bool cloudSetUp);

// Parses an engine name as the settings file and the command line write it.
bool parseRecognitionEngine(const QString &text, RecognitionEngine *engine);

// Parses a gate as the settings file and the settings window take it: a
// number from 0 to 1, with spaces around it allowed. Nothing for any other
// text, the empty text included.
std::optional<double> parseGate(const QString &text);
