#pragma once
// Cuts a byte stream that arrives in reads of any size into trimmed, non-empty lines.
// A line ends at CR, at LF or at a CR LF pair. The trailing piece of a read that has no
// line end is kept and joined with what the next read brings, so a line that straddles
// two reads stays whole. A piece is still handed on as a line when a turn brings nothing
// (a progress update that starts with CR and ends with none), at the end of the output,
// and when it outgrows kMaxPiece (a line without breaks cannot grow memory without end).
//
// Not thread-safe; one owner. Lines are bytes: NUL and invalid UTF-8 pass through.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TLineSplitter {
 public:
  static constexpr std::size_t kMaxPiece = 256 * 1024;

  // `maxPiece`: the longest line kept whole; a longer one is handed on in pieces.
  explicit TLineSplitter(std::size_t maxPiece = kMaxPiece) : MaxPiece(maxPiece) {}

  // Appends the lines that `bytes` completes to `out`.
  void Feed(std::string_view bytes, std::vector<std::string>& out);
  // A turn brought no bytes: the kept piece, if any, becomes a line.
  void Idle(std::vector<std::string>& out) { Flush(out); }
  // The output ended: the kept piece, if any, becomes a line.
  void Finish(std::vector<std::string>& out) { Flush(out); }
  // The bytes kept so far without a line end.
  std::size_t PendingSize() const { return Piece.size(); }

 private:
  void Flush(std::vector<std::string>& out);
  void Emit(std::string_view line, std::vector<std::string>& out);
  std::size_t MaxPiece;
  std::string Piece;
};
