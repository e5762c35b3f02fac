// The local engine's own thread: loading starts at once, reads wait for it
// and run where the engine was loaded, and a failed load is told at every read.
#include "codes/recognition/enginethread.h"

#include <QImage>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A load that waits until the test lets it finish.
struct HeldLoad
{
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  std::thread::id loadedOn;

  std::function<EngineThread::Reader()> load()
  {
    return [this]() -> EngineThread::Reader {
      started = true;
      loadedOn = std::this_thread::get_id();
      released.wait();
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
  HeldLoad held;
  auto engine = std::make_unique<EngineThread>(held.load());
  std::thread release([&] {
    while (!held.started)
      std::this_thread::yield();
    held.release.set_value();
  });
  engine.reset(); // waits for the load, then ends the thread
  release.join();
}
