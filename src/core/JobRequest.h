#pragma once
// What the user asked of one job, taken once when it is started or queued and carried in
// the queue and the running job. Every record the job creates or restarts, the entries
// of a playlist included, takes its format and folder from here, never from what the
// entry row shows when the tool gets there.

#include <string>

#include "engine/DLInfo.h"

struct TJobRequest {
  TJobKind Kind = TJobKind::Media;
  // Trimmed of blanks and control characters.
  std::string Format;
  // With its trailing delimiter, so the output template joins as a path.
  std::string Folder;

  bool operator==(const TJobRequest&) const = default;
};
