#pragma once
// Runs calls of the worker on the GUI thread and makes the worker wait for them.
// The GUI side supplies `post`, which queues a task for its own thread (the program
// uses a queued Qt call, tests their own loop). Close() makes every pending and
// later call return at once without running, so shutting down never deadlocks.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TSynchronizer {
 public:
  using TTask = std::function<void()>;
  using TPoster = std::function<void(TTask)>;

  explicit TSynchronizer(TPoster post);
  ~TSynchronizer();
  TSynchronizer(const TSynchronizer&) = delete;
  TSynchronizer& operator=(const TSynchronizer&) = delete;

  // Worker thread: have `fn` run on the GUI thread and wait until it returned.
  // False when the synchroniser was closed before `fn` ran (then it never runs).
  bool Synchronize(const std::function<void()>& fn);
  // Any thread: have `fn` run on the GUI thread later, without waiting for it. It does
  // not run when the synchroniser is closed by then. False when it was closed already.
  bool Notify(std::function<void()> fn);

  // GUI thread: refuse further calls and release waiting workers. Idempotent.
  void Close();
  bool Closed() const;

 private:
  struct TShared;
  TPoster Post;
  std::shared_ptr<TShared> Shared;
};
