#include "codes/recognition/enginethread.h"

#include <utility>

EngineThread::EngineThread(std::function<Reader()> load)
    : m_thread([this, load = std::move(load)] { run(load); })
{
}

EngineThread::~EngineThread()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

LocalRead EngineThread::read(const QImage &capture)
{
  std::packaged_task<LocalRead()> task([this, capture] {
    if (m_loadError)
      std::rethrow_exception(m_loadError);
    return m_reader(capture);
  });
  std::future<LocalRead> result = task.get_future();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_all();
  return result.get();
}

void EngineThread::run(const std::function<Reader()> &load)
{
  try {
    m_reader = load();
  } catch (...) {
    m_loadError = std::current_exception();
  }
  // The tasks see m_reader and m_loadError only from here on, on this thread.
  for (;;) {
    std::packaged_task<LocalRead()> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      if (m_tasks.empty())
        break;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task(); // an exception goes to the caller's future
  }
  m_reader = nullptr; // the engine goes on the thread that made it
}
