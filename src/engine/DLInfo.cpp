/*
 * Names a job's state and finds its finished or partial file on disk, probing anew at each call.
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
  // Reached only by a value that matches no case, such as 9.
  return "None";
}

bool ItemFilePath(const TDLInfo& item, std::string& path) {
  // No delimiter is added: "/v/" and "a.mp4" give "/v/a.mp4", then "/v/a.mp4.part".
  path = item.Folder + item.Filename;
  if (Platform::FileExists(path)) return true;
  path += ".part";
  if (Platform::FileExists(path)) return true;
  path.clear();
  return false;
}
