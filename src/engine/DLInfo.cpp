#include "engine/DLInfo.h"

#include "platform/Platform.h"

const char* StateName(TDLState state) {
  switch (state) {
    case dlsNone:
      return "None";
    case dlsDownloading:
      return "Downloading";
    case dlsDownloaded:
      return "Downloaded";
    case dlsStopped:
      return "Stopped";
    case dlsFailed:
      return "Failed";
    case dlsQueued:
      return "Queued";
  }
  return "None";
}

namespace {

// The records of a long history lie all over memory, so a scan waits on memory at every
// record. Each record is asked for some way ahead of its turn, and its address's text
// (when it has the length sought) half that way, so the waits overlap.
constexpr int kAhead = 32;

inline void FetchAhead(const THistory& items, int index, std::size_t size) {
  if (index >= kAhead) __builtin_prefetch(items[std::size_t(index - kAhead)].get());
  if (index >= kAhead / 2) {
    const std::string& a = items[std::size_t(index - kAhead / 2)]->Address;
    if (a.size() == size) __builtin_prefetch(a.data());
  }
}

}  // namespace

bool FindItem(const THistory& items, const std::string& address, int& index) {
  for (index = int(items.size()) - 1; index >= 0; --index) {
    FetchAhead(items, index, address.size());
    if (items[index]->Address == address) return true;
  }
  return false;
}

bool FindItemByID(const THistory& items, const std::string& address, const std::string& id,
                  int& index) {
  for (index = int(items.size()) - 1; index >= 0; --index) {
    FetchAhead(items, index, address.size());
    if (items[index]->Address == address && items[index]->ID == id) return true;
  }
  return false;
}

bool ItemFilePath(const TDLInfo& item, std::string& path) {
  path = item.Folder + item.Filename;
  if (Platform::FileExists(path)) return true;
  path += ".part";
  if (Platform::FileExists(path)) return true;
  path.clear();
  return false;
}
