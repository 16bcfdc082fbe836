#pragma once
// Which file on disk belongs to a job. The tool's output carries text of the web page
// (a title may hold line breaks and a whole forged "Destination" line), so a name it
// reports is only a claim: a record's file is acted on (opened, moved, deleted) only
// when the file system confirms that the job wrote it.
//
// A record keeps two facts for this, both stored with it: `Started`, when its last job
// began, and `FileID`, what the end of that job found. FileID is the identity of the
// file confirmed as the job's, kNoJobFile when the job ended without one, and empty when
// no job end has judged it yet (a record written before these facts existed, or a job
// that never ended because Morva was closed or killed while it ran).

#include <string_view>

// FileID of a record whose job ended without a file of its own.
inline constexpr std::string_view kNoJobFile = "-";

// Whether a reported destination may become a record's file name: no control byte
// (a NUL would cut the name short where it reaches the system, a line break never belongs
// to a name the tool writes) and no ".." step, which would lead out of the job's folder.
bool IsSafeDestination(std::string_view path);
