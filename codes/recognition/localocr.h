#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <stdexcept>

// One line of text read from a capture, in the shape the cloud service's
// first line has: the text, and how sure the engine is of it.
struct LocalRead
{
  QString text;
  // Mean probability of the letters and digits chosen (of all characters
  // chosen when there are none), 0 to 1; 0 when nothing was read.
  double confidence = 0;
  // How sure the read is but for which stroke each of its one-stroke
  // characters is (一 or a dash): the model's certainty of any stroke there,
  // and no doubt from the stroke's pixels. The confidence for a read without
  // such characters.
  double besideStrokes = 0;
};

// The local engine cannot be used: the model or its dictionary is missing or
// not the one this program was built with, or OpenCV refuses it. The text is
// one sentence for the diagnostic output.
class LocalOcrError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Reads one line of text, such as a chat partner's name, from a small capture:
// PP-OCRv4's text-line recognition model run by OpenCV's DNN module, with no
// network. Loading takes over half a second, so it belongs on a thread of its
// own (EngineThread), which then reads.
class LocalOcr
{
public:
  // Loads the model and its dictionary from `dir` and checks both against the
  // digests compiled into the program. Throws LocalOcrError.
  static std::unique_ptr<LocalOcr> load(const QString &dir);
  ~LocalOcr();
  LocalOcr(const LocalOcr &) = delete;
  LocalOcr &operator=(const LocalOcr &) = delete;

  // Reads the text of the capture: dark text on a light background or the
  // other way round. A name the chat program cut short reads with one "…" at
  // its end, however the model read the dots. An empty or blank capture reads
  // as empty text with confidence 0. Call it only on the thread that loaded
  // the engine.
  LocalRead read(const QImage &capture);

private:
  struct Model;
  explicit LocalOcr(std::unique_ptr<Model> model);
  std::unique_ptr<Model> m_model;
};

// Whether this program was built with a local recognition model at all.
bool localModelBuilt();

// Where the program finds the model: the folder "models" beside the program
// (the build tree, and Windows installs), else "../share/velinde/models"
// relative to it (installs on Linux). The first that holds the model, or the
// first when neither does.
QString defaultLocalModelDir();
