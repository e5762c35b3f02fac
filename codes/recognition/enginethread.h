#pragma once
#include "codes/recognition/localocr.h"

#include <QImage>
#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// The local engine on a thread of its own. The model starts loading as soon
// as the thread is made, beside the rest of the start, so that the first
// chat is read without waiting for a load that began only when its capture
// came; every read then runs on that thread, where the engine was loaded. A
// read asked for while the model is still loading waits for it.
class EngineThread
{
public:
  // What reads a capture once the engine is loaded.
  using Reader = std::function<LocalRead(const QImage &capture)>;

  // Starts `load` on the new thread: it loads the engine and gives what
  // reads with it.
  explicit EngineThread(std::function<Reader()> load);
  // Waits for the read under way, if any, and ends the thread.
  ~EngineThread();
  EngineThread(const EngineThread &) = delete;
  EngineThread &operator=(const EngineThread &) = delete;

  // Reads `capture` on the engine's thread and waits for the result. Throws
  // what loading threw (LocalOcrError), at every read.
  LocalRead read(const QImage &capture);

private:
  void run(const std::function<Reader()> &load);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::packaged_task<LocalRead()>> m_tasks;
  bool m_stopping = false;
  Reader m_reader; // made and used on the thread only
  std::exception_ptr m_loadError;
  std::thread m_thread;
};
