/*
 * Plays a job's output to TLineSplitter read by read and compares the lines that come out. Split
 * runs a list of reads through a fresh splitter, with Feed for bytes, Idle for an empty entry and
 * Finish at the end, and the tests on short inputs and on the table go through it. The endless
 * line is fed directly instead, because PendingSize has to be looked at between two reads.
 */
#include "engine/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns of a job: each entry is one read's bytes; an empty entry is a turn that brought
// nothing. The output's end follows the last turn.
std::vector<std::string> Split(const std::vector<std::string>& turns, bool finish = true) {
  TLineSplitter s;
  std::vector<std::string> out;
  for (const auto& t : turns) {
    if (t.empty())
      s.Idle(out);
    else
      s.Feed(t, out);
  }
  if (finish) s.Finish(out);
  return out;
}

using V = std::vector<std::string>;

struct TCase {
  const char* Name;
  V Turns;
  V Expected;
};

TEST(LineSplitter, SplitsTrimsAndJoins) {
  const TCase cases[] = {
      {"cr cr lf", {"a\r\r\nb\n"}, {"a", "b"}},
      {"crlf ends one line", {"a\r\nb\r\n"}, {"a", "b"}},
      {"blank lines dropped", {"  \n\t\n\r\n x \n"}, {"x"}},
      {"trims codes 0 to 32", {std::string("\x01\x1f y\t\x00", 6) + "\n"}, {"y"}},
      {"progress with cr only",
       {"\r[download] 1%", "\r[download] 2%", "\r[download] 3%"},
       {"[download] 1%", "[download] 2%", "[download] 3%"}},
      {"straddling line joined",
       {"[download] Destination: /very/lo", "ng/path.mp4\nnext\n"},
       {"[download] Destination: /very/long/path.mp4", "next"}},
      {"crlf split across reads", {"a\r", "\nb\n"}, {"a", "b"}},
      {"piece handed on after a silent turn", {"50%", "", "tail\n"}, {"50%", "tail"}},
      {"piece kept at end of output", {"x\nlast"}, {"x", "last"}},
      {"nul and invalid utf-8 pass through",
       {std::string("a\0b\xff\xfe\n", 6)},
       {std::string("a\0b\xff\xfe", 5)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.Turns), c.Expected) << c.Name;
}

TEST(LineSplitter, PieceWaitsForTheNextTurn) {
  // Without a silent turn or the end, the unfinished piece must not come out yet.
  EXPECT_EQ(Split({"done\npart"}, false), V{"done"});
}

TEST(LineSplitter, TableWrittenInOneGoArrivesAsWholeRows) {
  std::string table;
  V rows;
  for (int i = 0; table.size() < 20 * 1024; ++i) {
    std::string row = std::to_string(100 + i) + "  mp4  1920x1080  30 |  12.34MiB  2000k https";
    rows.push_back(row);
    table += row + "\n";
  }
  V turns;
  // A row is 49 bytes with its break, so the first cut falls 29 bytes into row 84 and the splitter
  // has to join its halves.
  for (std::size_t at = 0; at < table.size(); at += 4096) turns.push_back(table.substr(at, 4096));
  EXPECT_EQ(Split(turns), rows);
}

TEST(LineSplitter, EndlessLineIsCutAndMemoryStaysBounded) {
  TLineSplitter s;
  std::vector<std::string> out;
  std::string chunk(4096, 'x');
  std::size_t total = 0;
  for (int i = 0; i < 256; ++i) {  // 1 MB without a line break
    s.Feed(chunk, out);
    EXPECT_LT(s.PendingSize(), TLineSplitter::kMaxPiece);
  }
  s.Finish(out);
  for (const auto& l : out) {
    // Less than kMaxPiece was pending before a read of 4096 bytes, so no cut can give more than
    // the two together.
    EXPECT_LE(l.size(), TLineSplitter::kMaxPiece + 4096);
    total += l.size();
  }
  EXPECT_EQ(total, 256u * 4096u);
  // Finish alone would give a single line, so several lines show that the cutting happened while
  // feeding.
  EXPECT_GE(out.size(), 4u);
}

}  // namespace
