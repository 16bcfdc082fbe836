#pragma once
// The lock that makes one Morva the only writer of a store folder. Held from a successful
// Lock until the object is destroyed; the system drops it when the process ends, however
// it ends, so the lock of a killed Morva never blocks the next start. Not inherited by
// the programs Morva starts. GUI thread only.

#include <cstdint>
#include <string>

inline constexpr const char* kStoreLockName = "morva_store.lock";

class TStoreLock {
 public:
  enum TResult { slLocked, slHeldByOther, slFailed };

  TStoreLock() = default;
  ~TStoreLock();
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

  // Takes the lock file in storeFolder (ending with the delimiter), creating the folder
  // when it is missing. slFailed (with the system's message in `error`) when no lock can
  // be had at all, e.g. a folder that cannot be created.
  TResult Lock(const std::string& storeFolder, std::string& error);

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t FHandle = kNone;
};
