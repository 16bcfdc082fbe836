#include "engine/LineSplitter.h"

#include "util/TextUtil.h"

void TLineSplitter::Emit(std::string_view line, std::vector<std::string>& out) {
  std::string_view t = Text::TrimView(line);
  if (!t.empty()) out.emplace_back(t);
}

void TLineSplitter::Flush(std::vector<std::string>& out) {
  if (Piece.empty()) return;
  Emit(Piece, out);
  Piece.clear();
}

void TLineSplitter::Feed(std::string_view bytes, std::vector<std::string>& out) {
  // Every CR and LF ends a line; the empty line between the CR and LF of a pair is
  // dropped with the other blank lines, so a pair ends exactly one line.
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    if (Piece.empty()) {
      Emit(bytes.substr(start, i - start), out);
    } else {
      Piece.append(bytes.substr(start, i - start));
      Flush(out);
    }
    start = i + 1;
  }
  Piece.append(bytes.substr(start));
  // Cut an endless line so the kept piece stays bounded.
  if (Piece.size() >= MaxPiece) Flush(out);
}
