#include "engine/Synchronizer.h"

#include <utility>

// Shared with every posted task, so a task still queued after the synchroniser is gone
// finds its state alive and sees that it must not run.
struct TSynchronizer::TShared {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Closed = false;
};

namespace {

// One Synchronize call. The task may outlive the call (it can stay queued after Close),
// hence shared ownership.
struct TCall {
  bool Running = false;
  bool Done = false;
};

}  // namespace

TSynchronizer::TSynchronizer(TPoster post)
    : Post(std::move(post)), Shared(std::make_shared<TShared>()) {}

TSynchronizer::~TSynchronizer() {
  Close();
}

bool TSynchronizer::Synchronize(const std::function<void()>& fn) {
  std::shared_ptr<TShared> shared = Shared;
  {
    std::lock_guard<std::mutex> lock(shared->Mutex);
    if (shared->Closed) return false;
  }
  auto call = std::make_shared<TCall>();
  Post([shared, call, fn] {
    {
      std::lock_guard<std::mutex> lock(shared->Mutex);
      if (shared->Closed) return;
      call->Running = true;
    }
    // Marks the call done even when fn throws, so the worker is never left waiting.
    struct TDoneGuard {
      TShared& S;
      TCall& C;
      ~TDoneGuard() {
        {
          std::lock_guard<std::mutex> lock(S.Mutex);
          C.Running = false;
          C.Done = true;
        }
        S.Changed.notify_all();
      }
    } guard{*shared, *call};
    // Run without the lock: fn may itself close the synchroniser.
    fn();
  });
  std::unique_lock<std::mutex> lock(shared->Mutex);
  // A task that already started is waited for even after Close, so the caller never
  // returns while its call is still running on the other thread.
  shared->Changed.wait(lock, [&] { return call->Done || (shared->Closed && !call->Running); });
  return call->Done;
}

bool TSynchronizer::Notify(std::function<void()> fn) {
  std::shared_ptr<TShared> shared = Shared;
  {
    std::lock_guard<std::mutex> lock(shared->Mutex);
    if (shared->Closed) return false;
  }
  Post([shared, fn = std::move(fn)] {
    {
      std::lock_guard<std::mutex> lock(shared->Mutex);
      if (shared->Closed) return;
    }
    // Close() is called on this thread too, so the check above still holds while fn runs.
    fn();
  });
  return true;
}

void TSynchronizer::Close() {
  {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (Shared->Closed) return;
    Shared->Closed = true;
  }
  Shared->Changed.notify_all();
}

bool TSynchronizer::Closed() const {
  std::lock_guard<std::mutex> lock(Shared->Mutex);
  return Shared->Closed;
}
