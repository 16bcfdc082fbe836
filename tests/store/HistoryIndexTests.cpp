// The history's index against a plain list: every change made through THistory, with few
// addresses and identifiers so that several records share them and "the oldest" matters.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/History.h"

namespace {

const std::vector<std::string> kAddresses = {"https://a.example/1", "https://a.example/2",
                                             "https://b.example/list", "", "https://c.example/x"};
const std::vector<std::string> kIDs = {"", "", "id1", "id2", "id3"};

// The look-ups as a scan from the oldest record up, the way they are defined.
const TDLInfo* OldestOf(const THistory& h, const std::string& address) {
  for (std::size_t i = h.size(); i-- > 0;)
    if (h[i]->Address == address) return h[i].get();
  return nullptr;
}

const TDLInfo* OldestOf(const THistory& h, const std::string& address, const std::string& id) {
  for (std::size_t i = h.size(); i-- > 0;)
    if (h[i]->Address == address && h[i]->ID == id) return h[i].get();
  return nullptr;
}

// Whether the index answers every look-up as the scan does, and holds what the list holds.
::testing::AssertionResult AnswersAsAScan(const THistory& h, const std::vector<const TDLInfo*>& order) {
  if (!h.IndexIsTrue()) return ::testing::AssertionFailure() << "index not true";
  if (h.size() != order.size()) return ::testing::AssertionFailure() << "size " << h.size();
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i].get() != order[i]) return ::testing::AssertionFailure() << "order at " << i;
    if (h.IndexOf(order[i]) != int(i)) return ::testing::AssertionFailure() << "IndexOf " << i;
  }
  for (const std::string& a : kAddresses) {
    if (h.Find(a) != OldestOf(h, a)) return ::testing::AssertionFailure() << "Find " << a;
    for (const std::string& id : kIDs)
      if (h.FindByID(a, id) != OldestOf(h, a, id))
        return ::testing::AssertionFailure() << "FindByID " << a << " " << id;
  }
  return ::testing::AssertionSuccess();
}

std::unique_ptr<TDLInfo> Record(std::mt19937& rng) {
  auto r = std::make_unique<TDLInfo>();
  r->Address = kAddresses[rng() % kAddresses.size()];
  r->ID = kIDs[rng() % kIDs.size()];
  return r;
}

}  // namespace

// Random runs of every change, each followed by the whole comparison: a change that leaves
// a slot behind, files a record under a stale key or gets "the oldest" wrong fails it.
TEST(HistoryIndex, EveryChangeKeepsTheLookUpsExact) {
  enum TOp { opPush, opTop, opMiddle, opErase, opEraseRun, opTake, opFront, opSwap, opLift,
             opRemoveIf, opAddress, opID, opRekeyBoth, opMoveAssign, opClear, opCount };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    THistory h;
    std::vector<const TDLInfo*> order;  // what the list must hold, newest first
    std::vector<std::unique_ptr<TDLInfo>> taken;
    // What the list held at a mark: the records StableSince calls unmoved must be there.
    THistory::TMark mark = h.Mark();
    std::vector<const TDLInfo*> atMark;
    for (int step = 0; step < 400; ++step) {
      const auto op = TOp(rng() % opCount);
      const std::size_t n = h.size();
      const std::size_t i = n ? rng() % n : 0, j = n ? rng() % n : 0;
      switch (op) {
        case opPush: {
          auto r = Record(rng);
          order.push_back(r.get());
          h.push_back(std::move(r));
          break;
        }
        case opTop: {
          auto r = Record(rng);
          order.insert(order.begin(), r.get());
          h.insert(h.begin(), std::move(r));
          break;
        }
        case opMiddle: {
          auto r = Record(rng);
          order.insert(order.begin() + std::ptrdiff_t(i), r.get());
          h.insert(h.begin() + std::ptrdiff_t(i), std::move(r));
          break;
        }
        case opErase:
          if (!n) break;
          order.erase(order.begin() + std::ptrdiff_t(i));
          h.erase(h.begin() + std::ptrdiff_t(i));
          break;
        case opEraseRun: {
          const std::size_t a = std::min(i, j), b = std::min(n, std::max(i, j) + 1);
          order.erase(order.begin() + std::ptrdiff_t(a), order.begin() + std::ptrdiff_t(b));
          h.erase(h.begin() + std::ptrdiff_t(a), h.begin() + std::ptrdiff_t(b));
          break;
        }
        case opTake:
          if (!n) break;
          order.erase(order.begin() + std::ptrdiff_t(i));
          taken.push_back(h.Take(h.begin() + std::ptrdiff_t(i)));
          break;
        case opFront:
          if (!n) break;
          std::rotate(order.begin(), order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(i) + 1);
          h.MoveToFront(i);
          break;
        case opSwap:
          if (!n) break;
          std::swap(order[i], order[j]);
          h.SwapPlaces(i, j);
          break;
        case opLift: {
          // Some of the list's records and some new ones to the top, as a paste queues them.
          std::vector<TDLInfo*> lifted;
          std::vector<std::unique_ptr<TDLInfo>> fresh;
          const std::size_t count = rng() % 5;
          for (std::size_t k = 0; k < count; ++k) {
            if (n && rng() % 2) {
              TDLInfo* r = h[rng() % n].get();
              if (std::find(lifted.begin(), lifted.end(), r) == lifted.end()) lifted.push_back(r);
            } else {
              fresh.push_back(Record(rng));
              lifted.push_back(fresh.back().get());
            }
          }
          std::vector<const TDLInfo*> rest;
          for (const TDLInfo* r : order)
            if (std::find(lifted.begin(), lifted.end(), r) == lifted.end()) rest.push_back(r);
          order.assign(lifted.begin(), lifted.end());
          order.insert(order.end(), rest.begin(), rest.end());
          h.Lift(lifted, std::move(fresh));
          break;
        }
        case opRemoveIf: {
          const std::string gone = kAddresses[rng() % kAddresses.size()];
          std::size_t seen = 0;
          const std::size_t gones = std::erase_if(order, [&](const TDLInfo* r) { return r->Address == gone; });
          const std::size_t removed =
              h.RemoveIf([&](const TDLInfo& r) { return r.Address == gone; },
                         [&](const TDLInfo* r) { seen += r->Address == gone ? 1 : 0; });
          EXPECT_EQ(removed, gones);
          EXPECT_EQ(seen, gones);
          break;
        }
        case opAddress:
          if (n) h.SetAddress(*h[i], kAddresses[rng() % kAddresses.size()]);
          break;
        case opID:
          if (n) h.SetID(*h[i], kIDs[rng() % kIDs.size()]);
          break;
        case opRekeyBoth:
          if (n) {
            TDLInfo& r = *h[i];
            const std::string a = r.Address, id = r.ID;
            r.Address = kAddresses[rng() % kAddresses.size()];
            r.ID = kIDs[rng() % kIDs.size()];
            h.Rekey(r, a, id);
          }
          break;
        case opMoveAssign: {
          THistory other = std::move(h);
          h = std::move(other);
          break;
        }
        case opClear:
          if (rng() % 8 == 0) {
            h.clear();
            order.clear();
          }
          break;
        case opCount:
          break;
      }
      ASSERT_TRUE(AnswersAsAScan(h, order)) << "after op " << int(op) << " at step " << step;
      const std::size_t stable = h.StableSince(mark);
      ASSERT_LE(stable, std::min(order.size(), atMark.size()));
      for (std::size_t b = 0; b < stable; ++b)
        ASSERT_EQ(order[order.size() - 1 - b], atMark[atMark.size() - 1 - b]) << "step " << step;
      if (rng() % 6 == 0) {
        mark = h.Mark();
        atMark = order;
        ASSERT_EQ(h.StableSince(mark), h.size());
      }
    }
  }
}

// A record whose address was changed behind the list's back is never returned for its old
// address, and removing it leaves nothing of it in the index (a use after free otherwise).
TEST(HistoryIndex, ARecordChangedWithoutAWordIsNeverReturnedWrongly) {
  THistory h;
  for (int k = 0; k < 50; ++k) {
    auto r = std::make_unique<TDLInfo>();
    r->Address = "https://x.example/" + std::to_string(k);
    r->ID = "v" + std::to_string(k);
    h.push_back(std::move(r));
  }
  TDLInfo& moved = *h[10];
  moved.Address = "https://x.example/renamed";
  moved.ID = "w";
  EXPECT_EQ(h.Find("https://x.example/10"), nullptr);
  EXPECT_EQ(h.FindByID("https://x.example/10", "v10"), nullptr);
  EXPECT_EQ(h.Find("https://x.example/renamed"), nullptr);
  EXPECT_FALSE(h.IndexIsTrue());
  h.erase(h.begin() + 10);
  EXPECT_EQ(h.Find("https://x.example/renamed"), nullptr);
  EXPECT_EQ(h.Find("https://x.example/10"), nullptr);
  EXPECT_TRUE(h.IndexIsTrue());
  EXPECT_EQ(h.Find("https://x.example/11"), h[10].get());
}

// Many changes at the top after a mark, more than are remembered one by one, still leave
// the bottom known as unmoved; one at the bottom leaves nothing known.
TEST(HistoryIndex, ChangesAtTheTopLeaveTheBottomKnownAsUnmoved) {
  THistory h;
  for (int k = 0; k < 1000; ++k) {
    auto r = std::make_unique<TDLInfo>();
    r->Address = "https://z.example/" + std::to_string(k);
    h.push_back(std::move(r));
  }
  const THistory::TMark mark = h.Mark();
  for (int k = 0; k < 10000; ++k) {
    auto r = std::make_unique<TDLInfo>();
    r->Address = "https://z.example/new" + std::to_string(k);
    h.insert(h.begin(), std::move(r));
    if (k < 10) continue;  // only new records are above the old ones
    if (k % 3 == 0) h.erase(h.begin() + 1);
    if (k % 5 == 0) h.MoveToFront(2);
  }
  EXPECT_EQ(h.StableSince(mark), 1000u);
  h.MoveToFront(h.size() - 10);
  EXPECT_EQ(h.StableSince(mark), 9u);
  THistory moved = std::move(h);
  EXPECT_EQ(moved.StableSince(mark), 9u);
  EXPECT_EQ(h.StableSince(mark), 0u);
  moved.push_back(std::make_unique<TDLInfo>());
  EXPECT_EQ(moved.StableSince(mark), 0u);
}

// A long history built from the bottom and topped up from the top, as a load and then jobs
// do, stays exact when the places above the first run out more than once.
TEST(HistoryIndex, GrowingAtBothEndsKeepsOrderAndLookUps) {
  THistory h;
  std::vector<const TDLInfo*> order;
  for (int k = 0; k < 3000; ++k) {
    auto r = std::make_unique<TDLInfo>();
    r->Address = "https://y.example/" + std::to_string(k % 700);
    order.push_back(r.get());
    h.push_back(std::move(r));
  }
  for (int k = 0; k < 5000; ++k) {
    auto r = std::make_unique<TDLInfo>();
    r->Address = "https://y.example/" + std::to_string(k % 900);
    order.insert(order.begin(), r.get());
    h.insert(h.begin(), std::move(r));
    if (k % 7 == 0) {
      order.erase(order.begin());
      h.erase(h.begin());
    }
  }
  ASSERT_TRUE(h.IndexIsTrue());
  ASSERT_EQ(h.size(), order.size());
  for (std::size_t i = 0; i < h.size(); ++i) ASSERT_EQ(h[i].get(), order[i]);
  for (int k = 0; k < 900; k += 37) {
    const std::string a = "https://y.example/" + std::to_string(k);
    EXPECT_EQ(h.Find(a), OldestOf(h, a)) << a;
  }
}
