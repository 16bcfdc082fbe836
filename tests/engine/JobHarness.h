#pragma once
// A stand-in for the GUI thread in engine tests: tasks posted by the synchroniser wait in
// a queue until the test thread runs them, and TJobRun records what a job hands over.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DownloaderThread.h"
#include "engine/Synchronizer.h"

class TTestLoop {
 public:
  TSynchronizer::TPoster Poster() {
    return [this](TSynchronizer::TTask task) {
      {
        std::lock_guard<std::mutex> lock(Mutex);
        Queue.push_back(std::move(task));
        ++PostedCount;
      }
      Wake.notify_all();
    };
  }

  // Runs queued tasks on the calling thread until done() holds or the time is up.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      TSynchronizer::TTask task;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Wake.wait_until(
                lock,
                std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                [&] { return !Queue.empty(); })) {
          if (std::chrono::steady_clock::now() >= until) return done();
          continue;
        }
        task = std::move(Queue.front());
        Queue.pop_front();
      }
      task();
    }
  }

  // Runs what is queued now, without waiting.
  void RunPending() {
    for (;;) {
      TSynchronizer::TTask task;
      {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Queue.empty()) return;
        task = std::move(Queue.front());
        Queue.pop_front();
      }
      task();
    }
  }

  int Posted() {
    std::lock_guard<std::mutex> lock(Mutex);
    return PostedCount;
  }

 private:
  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<TSynchronizer::TTask> Queue;
  int PostedCount = 0;
};

// One job against a test loop. Lines are drained the way the interpreter does it.
struct TJobRun {
  TTestLoop Loop;
  TSynchronizer Sync{Loop.Poster()};
  std::vector<std::string> Lines;
  int LineCalls = 0;
  int FinishedCalls = 0;
  // The end notice: how often it ran, and whether the worker was finished and the job
  // settled each time it did.
  int EndedCalls = 0;
  bool EndedAfterAll = true;
  std::size_t MaxQueued = 0;  // the most lines waiting at one hand-over
  std::unique_ptr<TDownloader> Downloader;

  void Start(TJobValues job) {
    Downloader = std::make_unique<TDownloader>(
        std::move(job), Sync,
        [this] {
          ++LineCalls;
          auto queued = Downloader->TakeLines();
          MaxQueued = std::max(MaxQueued, queued.size());
          for (auto& l : queued) Lines.push_back(std::move(l));
        },
        [this] { ++FinishedCalls; },
        [this] {
          ++EndedCalls;
          EndedAfterAll = EndedAfterAll && Downloader->Finished() && FinishedCalls == 1;
        });
  }

  // Plays the GUI thread until the worker's body has returned.
  bool RunToEnd(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return Loop.RunUntil([this] { return Downloader->Finished(); }, limit);
  }

  bool RunUntilLine(const std::string& line,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return Loop.RunUntil(
        [&] {
          for (auto& l : Lines)
            if (l == line) return true;
          return false;
        },
        limit);
  }

  ~TJobRun() {
    // Close first: the worker may be waiting for this thread inside Synchronize.
    Sync.Close();
    Downloader.reset();
  }
};

inline TJobValues StandInJob(TJobKind kind = TJobKind::Media) {
  TJobValues job;
  job.Kind = kind;
  job.Format = "best";
  job.Folder = "/tmp/";
  job.Address = "https://example.invalid/watch?v=abc";
  job.Executable = MORVA_STANDIN;
  job.OutputFormat = "%(title)s.%(ext)s";
  return job;
}
