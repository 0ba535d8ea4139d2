#pragma once

// Ends the test process when an operation does not return in time, so that a hang shows as
// a failed test at once instead of a run that never finishes.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace quarna::test
{
class HangGuard
{
public:
    explicit HangGuard (std::string whatToUse, std::chrono::seconds limit = std::chrono::seconds (30))
        : what (std::move (whatToUse)),
          watcher ([this, limit]
          {
              std::unique_lock<std::mutex> lock (mutex);

              if (! finished.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "HANG: %s did not return within %d s\n", what.c_str(), (int) limit.count());
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        finished.notify_one();
        watcher.join();
    }

    HangGuard (const HangGuard&) = delete;
    HangGuard& operator= (const HangGuard&) = delete;

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher;
};
} // namespace quarna::test
