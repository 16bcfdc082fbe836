/*
 * Names job states and looks up history records and their files on disk, keeping no state between
 * calls.
 */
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
  // Reached only by a value outside the enumerators, such as 7 cast to TDLState.
  return "None";
}

bool FindItem(const THistory& items, const std::string& address, int& index) {
  // An empty list starts at -1 and skips the loop; among duplicates the one nearest the end wins.
  for (index = int(items.size()) - 1; index >= 0; --index)
    if (items[index]->Address == address) return true;
  return false;
}

bool FindItemByID(const THistory& items, const std::string& address, const std::string& id,
                  int& index) {
  for (index = int(items.size()) - 1; index >= 0; --index)
    if (items[index]->Address == address && items[index]->ID == id) return true;
  return false;
}

bool ItemFilePath(const TDLInfo& item, std::string& path) {
  path = item.Folder + item.Filename;
  if (Platform::FileExists(path)) return true;
  // Extends the name just tried: a.mp4 becomes a.mp4.part.
  path += ".part";
  if (Platform::FileExists(path)) return true;
  path.clear();
  return false;
}
