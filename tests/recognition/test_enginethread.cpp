// The local engine's own thread: loading starts at once, reads wait for it
// and run where the engine was loaded, and a failed load is told at every read.
#include "codes/recognition/enginethread.h"

#include <QFileInfo>
#include <QImage>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#ifdef __linux__
#include <unistd.h>
#endif

namespace {

// A load that waits until the test lets it finish.
struct HeldLoad
{
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::thread::id loadedOn;

  std::function<EngineThread::Reader()> load()
  {
    return [this]() -> EngineThread::Reader {
      started = true;
      loadedOn = std::this_thread::get_id();
      released.wait();
      finished = true;
      return [this](const QImage &capture) {
        EXPECT_EQ(std::this_thread::get_id(), loadedOn) << "read where it was loaded";
        return LocalRead{QStringLiteral("张三 %1").arg(capture.width()), 1.0};
      };
    };
  }
};

} // namespace

TEST(EngineThread, StartsLoadingAtOnceAndAReadAskedMeanwhileIsAnsweredOnceLoaded)
{
  HeldLoad held;
  EngineThread engine(held.load());
  while (!held.started)
    std::this_thread::yield();
  // The chat came to the front while the model loads: its read waits.
  std::future<LocalRead> read = std::async(std::launch::async, [&] { return engine.read(QImage(40, 10, QImage::Format_RGB32)); });
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.release.set_value();
  EXPECT_EQ(read.get().text, QStringLiteral("张三 40"));
  EXPECT_EQ(engine.read(QImage(7, 10, QImage::Format_RGB32)).text, QStringLiteral("张三 7"));
}

TEST(EngineThread, AFailedLoadIsToldAtEveryRead)
{
  EngineThread engine([]() -> EngineThread::Reader { throw LocalOcrError("the recognition model is missing"); });
  for (int i = 0; i < 2; ++i) {
    try {
      engine.read(QImage(4, 4, QImage::Format_RGB32));
      ADD_FAILURE() << "no error";
    } catch (const LocalOcrError &e) {
      EXPECT_STREQ(e.what(), "the recognition model is missing");
    }
  }
}

TEST(EngineThread, GoesAwayWhileTheModelIsStillLoading)
{
  using namespace std::chrono_literals;
  // Shared with the thread that destroys the engine, which outlives the test
  // if the destruction hangs.
  auto held = std::make_shared<HeldLoad>();
  std::function<EngineThread::Reader()> load = held->load();
#ifdef __linux__
  auto engineTask = std::make_shared<std::atomic<pid_t>>(0);
  load = [load, engineTask] {
    *engineTask = gettid();
    return load();
  };
#endif
  auto engine = std::make_unique<EngineThread>(load);
  while (!held->started)
    std::this_thread::yield();

  // Not std::async: its future's destructor would wait for a destruction that
  // hangs, and the test would hang with it instead of failing.
  std::promise<void> destroyed;
  std::future<void> gone = destroyed.get_future();
  std::thread([engine = std::move(engine), held, destroyed = std::move(destroyed)]() mutable {
    engine.reset();
    destroyed.set_value();
  }).detach();
  EXPECT_EQ(gone.wait_for(50ms), std::future_status::timeout) << "the destruction waits for the load";
  held->release.set_value();
  // Generous: a loaded machine is slow, not wrong.
  ASSERT_EQ(gone.wait_for(60s), std::future_status::ready) << "the engine is not gone a minute after its load";
  EXPECT_TRUE(held->finished);
#ifdef __linux__
  // The kernel may list a joined thread for a moment after the join returns.
  const QString task = QStringLiteral("/proc/self/task/%1").arg(engineTask->load());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (QFileInfo::exists(task) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(QFileInfo::exists(task)) << "the engine's thread is still there";
#endif
}
