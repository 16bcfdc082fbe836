/*
 * Keeps an ordered list of records, newest first, with two hash tables over it, one keyed by
 * address and one by address plus ID. The address table also gives each record an order number
 * that grows from top to bottom, so a look-up can choose between equal addresses without searching
 * the list. Adding at either end takes the next number there; an insert in the middle clears
 * Ordered, and look-ups that need the numbers renumber first. Changes tell NoteChange how many
 * records at the bottom stayed put, and StableSince answers from that.
 */
#include "store/History.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

// Slot numbers come from the low bits of a tag. The multiplication carries the low bits of the
// hash upwards and the upper half is kept, so hashes that differ in few bits tend to land apart.
uint32_t Fold(std::size_t h) {
  const uint64_t x = uint64_t(h) * 0x9E3779B97F4A7C15ull;
  return uint32_t(x >> 32);
}

}  // namespace

// ---- The table ----

void THistory::TTable::Reserve(std::size_t n) {
  // At most half full: a probe run stays a few slots long.
  std::size_t want = 16;
  while (want < 2 * n) want *= 2;
  // The size is a power of two, so a mask turns a tag into a slot number: 8 records fit 16 slots,
  // 9 take 32. A request for less than the present size changes nothing.
  if (want <= Slots.size()) return;
  std::vector<TSlot> old(want);
  old.swap(Slots);
  Count = 0;
  for (const TSlot& s : old)
    if (s.Item) Insert(s);
}

// Does not look whether the item is filed already, so a record must be filed once. Growing first
// keeps half the slots empty, and an empty slot is what ends the probe loops. The ninth record in
// 16 slots gives 18 > 16, so the table grows to 32.
void THistory::TTable::Insert(const TSlot& slot) {
  if (2 * (Count + 1) > Slots.size()) Reserve(Count + 1);
  std::size_t at = slot.Tag & Mask();
  while (Slots[at].Item) at = (at + 1) & Mask();
  Slots[at] = slot;
  ++Count;
}

// Compares pointers, not texts, so records with equal keys are told apart. A miss costs a pass
// over the whole table.
THistory::TSlot* THistory::TTable::Locate(const TDLInfo* item, uint32_t tag) {
  if (Slots.empty()) return nullptr;
  for (std::size_t at = tag & Mask(); Slots[at].Item; at = (at + 1) & Mask())
    if (Slots[at].Item == item) return &Slots[at];
  // Filed under another key: its text was changed without a word. Found all the same, so
  // that no slot outlives its record.
  for (TSlot& s : Slots)
    if (s.Item == item) return &s;
  return nullptr;
}

// Just emptying the slot would cut the run in two, and a probe would stop at the gap before
// reaching records behind it. Slots may move here, so slot pointers taken earlier no longer hold.
void THistory::TTable::Remove(TSlot* slot) {
  std::size_t hole = std::size_t(slot - Slots.data());
  Slots[hole] = TSlot{};
  --Count;
  // Every later slot of the run that could have lived in the hole moves into it.
  for (std::size_t at = (hole + 1) & Mask(); Slots[at].Item; at = (at + 1) & Mask()) {
    const std::size_t home = Slots[at].Tag & Mask();
    // True when the hole lies on the way from home to at, the second case being a run that wraps.
    // With hole 3 and at 5, home 3 moves and home 4 stays; with hole 15 and at 1, home 15 moves
    // and home 0 stays.
    const bool reachesHole = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
    if (reachesHole) {
      Slots[hole] = Slots[at];
      Slots[at] = TSlot{};
      hole = at;
    }
  }
}

// ---- Keys and orders ----

uint32_t THistory::AddressTag(std::string_view address) {
  return Fold(std::hash<std::string_view>{}(address));
}

// The two hashes are mixed unevenly on purpose: a plain a ^ b would give swapped texts the same
// tag and would be zero whenever both texts are equal.
uint32_t THistory::PairTag(std::string_view address, std::string_view id) {
  const std::size_t a = std::hash<std::string_view>{}(address);
  const std::size_t b = std::hash<std::string_view>{}(id);
  return Fold(a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2)));
}

// The order is kept in the address table alone; the 0 in the pair table is never read, and
// FindByID asks OrderOf instead.
void THistory::Index(TDLInfo* item, int32_t order) {
  ByAddress.Insert({item, AddressTag(item->Address), order});
  if (!item->ID.empty()) ByPair.Insert({item, PairTag(item->Address, item->ID), 0});
}

// Reads the record's present texts, so it has to run before the record is released.
void THistory::Unindex(const TDLInfo* item) {
  if (TSlot* s = ByAddress.Locate(item, AddressTag(item->Address))) ByAddress.Remove(s);
  // A record without an ID is not filed by one; looking for it would read every slot.
  if (!item->ID.empty())
    if (TSlot* s = ByPair.Locate(item, PairTag(item->Address, item->ID))) ByPair.Remove(s);
}

void THistory::SetOrder(const TDLInfo* item, int32_t order) {
  if (TSlot* s = ByAddress.Locate(item, AddressTag(item->Address))) s->Order = order;
}

int32_t THistory::OrderOf(const TDLInfo* item) const {
  const TSlot* s = ByAddress.Locate(item, AddressTag(item->Address));
  return s ? s->Order : 0;
}

// Numbers at the top run downwards from 0: -1, -2 and so on. One step before the type's limit the
// list is renumbered, which sets Top back to 0.
int32_t THistory::NextTop() {
  if (Top == std::numeric_limits<int32_t>::min() + 1) Renumber();
  return --Top;
}

int32_t THistory::NextBottom() {
  if (Bottom == std::numeric_limits<int32_t>::max() - 1) Renumber();
  return ++Bottom;
}

// Gives the records 0 to n-1 from the top down. Const look-ups call this and it writes orders,
// Top, Bottom and Ordered, so they must not run beside another use of the same list.
void THistory::Renumber() const {
  const std::size_t n = size();
  for (std::size_t i = 0; i < n; ++i) {
    const TDLInfo* item = (*this)[i].get();
    if (TSlot* s = ByAddress.Locate(item, AddressTag(item->Address))) s->Order = int32_t(i);
  }
  Top = 0;
  Bottom = int32_t(n);
  Ordered = true;
}

// Places before Head are empty and belong to no record. With Head at 0 and 100 records, asking for
// 1 makes 100 places. Iterators are lost, but the records stay at their addresses, so the tables
// remain valid.
void THistory::MakeRoomAtTop(std::size_t n) {
  if (Head >= n) return;
  // As much room again as there are records, so that a record put on top moves the others
  // once per doubling.
  const std::size_t room = std::max<std::size_t>({n, size(), 16});
  std::vector<TItem> grown;
  grown.reserve(room + size());
  grown.resize(room);
  for (std::size_t k = Head; k < Items.size(); ++k) grown.push_back(std::move(Items[k]));
  Items = std::move(grown);
  Head = room;
}

// ---- What moved since ----

uint64_t THistory::NewListID() {
  // Shared by all lists and threads, so that no two lists get the same number; only uniqueness
  // matters, hence the relaxed order.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The list number and change log move along, so marks taken on the other list now answer for this
// one.
THistory::THistory(THistory&& other) noexcept
    : Items(std::move(other.Items)),
      Head(other.Head),
      ByAddress(std::move(other.ByAddress)),
      ByPair(std::move(other.ByPair)),
      Top(other.Top),
      Bottom(other.Bottom),
      Ordered(other.Ordered),
      ListID(other.ListID),
      Changes(other.Changes),
      Lows(std::move(other.Lows)),
      DroppedUpTo(other.DroppedUpTo),
      DroppedLow(other.DroppedLow) {
  // Head was copied, not emptied, and would point past the end of the emptied Items. Clearing also
  // gives the other list a new number, so old marks no longer match it.
  other.clear();
}

THistory& THistory::operator=(THistory&& other) noexcept {
  // Without this test the clear below would empty the list itself.
  if (this == &other) return *this;
  Items = std::move(other.Items);
  Head = other.Head;
  ByAddress = std::move(other.ByAddress);
  ByPair = std::move(other.ByPair);
  Top = other.Top;
  Bottom = other.Bottom;
  Ordered = other.Ordered;
  ListID = other.ListID;
  Changes = other.Changes;
  Lows = std::move(other.Lows);
  DroppedUpTo = other.DroppedUpTo;
  DroppedLow = other.DroppedLow;
  other.clear();
  return *this;
}

void THistory::Renew() {
  ListID = NewListID();
  Changes = 0;
  Lows.clear();
  DroppedUpTo = 0;
  DroppedLow = 0;
}

// Takes the count of records at the bottom that kept their places. Entries not lower than the new
// one are dropped, so FromBottom rises through Lows: changes of 5, 3 and 7 leave {2, 3} and {3,
// 7}.
void THistory::NoteChange(std::size_t fromBottom) {
  ++Changes;
  while (!Lows.empty() && Lows.back().FromBottom >= fromBottom) Lows.pop_back();
  Lows.push_back({Changes, fromBottom});
  // A long run of changes at the top (a playlist's entries) keeps only the newest ones;
  // a mark older than those is answered with the lowest place of those dropped.
  constexpr std::size_t kKept = 4096;
  if (Lows.size() > kKept) {
    const std::size_t drop = Lows.size() - kKept / 2;
    // The front entry is the lowest because Lows rises. At 4097 entries the oldest 2049 go and
    // 2048 stay.
    DroppedLow = DroppedUpTo == 0 ? Lows.front().FromBottom : std::min(DroppedLow, Lows.front().FromBottom);
    DroppedUpTo = Lows[drop - 1].Change;
    Lows.erase(Lows.begin(), Lows.begin() + std::ptrdiff_t(drop));
  }
}

// Returns how many records at the bottom are unmoved since the mark; 0 for another list's mark.
std::size_t THistory::StableSince(const TMark& since) const {
  if (since.List != ListID || since.Changes > Changes) return 0;
  std::size_t stable = size();
  if (since.Changes < DroppedUpTo) stable = std::min(stable, DroppedLow);
  const auto first = std::upper_bound(Lows.begin(), Lows.end(), since.Changes,
                                      [](uint64_t c, const TLow& low) { return c < low.Change; });
  // The first entry after the mark holds the minimum of all later ones. With {2, 3} and {3, 7}, a
  // mark at change 1 gives 3 and a mark at change 2 gives 7.
  if (first != Lows.end()) stable = std::min(stable, first->FromBottom);
  return stable;
}

// ---- Building and changing ----

void THistory::reserve(std::size_t n) {
  if (empty() && n > 0) {
    // A list about to be read in (on the reading thread) gets as much room above it as
    // below, so that the jobs of the session never have to move it all to make room.
    Items.clear();
    Items.reserve(2 * n);
    Items.resize(n);
    Head = n;
  } else if (n > size()) {
    Items.reserve(Head + n);
  }
  // The pair table is left to grow by itself, since records without an ID never enter it.
  ByAddress.Reserve(n);
}

void THistory::push_back(TItem item) {
  TDLInfo* raw = item.get();
  Items.push_back(std::move(item));
  Index(raw, NextBottom());
  // A new bottom record shifts every place counted from the bottom, so nothing stays stable.
  NoteChange(0);
}

void THistory::clear() {
  Items.clear();
  Head = 0;
  ByAddress.Clear();
  ByPair.Clear();
  Top = Bottom = 0;
  Ordered = true;
  Renew();
}

void THistory::insert(const_iterator at, TItem item) {
  // Taken as a number at once, since making room invalidates the iterator.
  const std::size_t index = std::size_t(at - begin());
  const std::size_t n = size();
  TDLInfo* raw = item.get();
  if (index == 0) {
    MakeRoomAtTop(1);
    Items[--Head] = std::move(item);
    Index(raw, NextTop());
    NoteChange(n);
  } else if (index >= n) {
    push_back(std::move(item));
  } else {
    Items.insert(Items.begin() + std::ptrdiff_t(Head + index), std::move(item));
    // The 0 is a placeholder; clearing Ordered makes look-ups renumber before they compare orders.
    Index(raw, 0);
    Ordered = false;
    NoteChange(n - index);
  }
}

void THistory::erase(const_iterator at) {
  erase(at, at + 1);
}

void THistory::erase(const_iterator from, const_iterator to) {
  const std::size_t first = std::size_t(from - begin()), last = std::size_t(to - begin());
  if (first >= last) return;
  // Unindexing and noting come before Close, which releases the records and changes size().
  for (std::size_t i = first; i < last; ++i) Unindex((*this)[i].get());
  NoteChange(size() - last);
  Close(first, last);
}

void THistory::Close(std::size_t first, std::size_t last) {
  const auto b = Items.begin() + std::ptrdiff_t(Head);
  if (first < size() - last) {
    // Fewer records above than below: those above slide down.
    std::move_backward(b, b + std::ptrdiff_t(first), b + std::ptrdiff_t(last));
    // Releases erased records that the slide did not overwrite. Erasing places 1 to 3 of 10 moves
    // record 0 onto place 3, then empties places 0 to 2.
    for (std::size_t k = Head; k < Head + (last - first); ++k) Items[k].reset();
    Head += last - first;
  } else {
    Items.erase(b + std::ptrdiff_t(first), b + std::ptrdiff_t(last));
  }
}

THistory::TItem THistory::Take(const_iterator at) {
  const std::size_t index = std::size_t(at - begin());
  Unindex(Items[Head + index].get());
  TItem item = std::move(Items[Head + index]);
  NoteChange(size() - 1 - index);
  Close(index, index + 1);
  return item;
}

// The record gets a new top order even at index 0, where nothing moves and no change is noted.
void THistory::MoveToFront(std::size_t index) {
  if (index >= size()) return;
  const auto b = Items.begin() + std::ptrdiff_t(Head);
  std::rotate(b, b + std::ptrdiff_t(index), b + std::ptrdiff_t(index) + 1);
  SetOrder(front().get(), NextTop());
  if (index > 0) NoteChange(size() - 1 - index);
}

// Orders belong to places, so they are exchanged along with the records.
void THistory::SwapPlaces(std::size_t a, std::size_t b) {
  if (a >= size() || b >= size() || a == b) return;
  TItem& x = Items[Head + a];
  TItem& y = Items[Head + b];
  const int32_t ox = OrderOf(x.get()), oy = OrderOf(y.get());
  SetOrder(x.get(), oy);
  SetOrder(y.get(), ox);
  std::swap(x, y);
  NoteChange(size() - 1 - std::max(a, b));
}

// Puts the lifted records on top in the order given. Each fresh record must also be named in
// lifted; one that is not is destroyed on return.
void THistory::Lift(const std::vector<TDLInfo*>& lifted, std::vector<TItem> fresh) {
  if (lifted.empty()) return;
  if (lifted.size() == 1 && fresh.empty()) {
    if (const int index = IndexOf(lifted.front()); index >= 0) MoveToFront(std::size_t(index));
    return;
  }
  if (lifted.size() == 1 && fresh.size() == 1 && fresh.front().get() == lifted.front()) {
    insert(begin(), std::move(fresh.front()));
    return;
  }
  const std::unordered_set<const TDLInfo*> wanted(lifted.begin(), lifted.end());
  // Each with whether it is new to the list, so not in the index yet.
  std::unordered_map<const TDLInfo*, std::pair<TItem, bool>> taken;
  taken.reserve(lifted.size());
  for (TItem& item : fresh) {
    const TDLInfo* raw = item.get();
    taken.emplace(raw, std::make_pair(std::move(item), true));
  }
  // Only the records down to the deepest one lifted move.
  std::size_t fromList = 0;
  for (const TDLInfo* item : wanted) fromList += taken.count(item) == 0 ? 1 : 0;
  std::size_t depth = 0;
  for (std::size_t seen = 0; seen < fromList && depth < size(); ++depth)
    if (wanted.count((*this)[depth].get()) != 0) ++seen;
  NoteChange(size() - depth);
  MakeRoomAtTop(taken.size());
  Head -= taken.size();
  // The records of [Head + fresh, Head + fresh + depth) not lifted slide down, bottom
  // first, to end where that range ends.
  const std::size_t from = Head + taken.size(), to = from + depth;
  std::size_t write = to;
  // Lifting D and B in A B C D E gives depth 4: D and B are taken out, C and A slide to places 3
  // and 2, then B and D fill places 1 and 0, giving D B A C E.
  for (std::size_t k = to; k-- > from;) {
    if (wanted.count(Items[k].get()) != 0) {
      const TDLInfo* raw = Items[k].get();
      taken.emplace(raw, std::make_pair(std::move(Items[k]), false));
    } else if (--write != k) {
      Items[write] = std::move(Items[k]);
    }
  }
  // The lifted ones fill the top, deepest first so that each order is above the last.
  std::size_t place = write;
  for (auto at = lifted.rbegin(); at != lifted.rend(); ++at) {
    const auto found = taken.find(*at);
    // A record named twice was moved out at its last mention and is skipped at the earlier ones.
    if (found == taken.end() || !found->second.first) continue;
    TDLInfo* raw = found->second.first.get();
    Items[--place] = std::move(found->second.first);
    // Asking the index about a record it does not hold would search all of it.
    if (found->second.second)
      Index(raw, NextTop());
    else
      SetOrder(raw, NextTop());
  }
  // A name given twice leaves a place empty above the others.
  Head = place;
}

// Called after the texts have changed, with the old ones to find the old slots. The order is
// carried over, as the place is the same. The record must be in this list, since it is filed in
// any case.
void THistory::Rekey(const TDLInfo& item, const std::string& oldAddress, const std::string& oldID) {
  if (item.Address == oldAddress && item.ID == oldID) return;
  int32_t order = 0;
  if (TSlot* s = ByAddress.Locate(&item, AddressTag(oldAddress))) {
    order = s->Order;
    ByAddress.Remove(s);
  }
  if (!oldID.empty())
    if (TSlot* s = ByPair.Locate(&item, PairTag(oldAddress, oldID))) ByPair.Remove(s);
  Index(const_cast<TDLInfo*>(&item), order);
}

// The address is taken by value, so the caller may pass the record's own text.
void THistory::SetAddress(TDLInfo& item, std::string address) {
  const std::string old = std::move(item.Address);
  item.Address = std::move(address);
  Rekey(item, old, item.ID);
}

void THistory::SetID(TDLInfo& item, std::string id) {
  const std::string old = std::move(item.ID);
  item.ID = std::move(id);
  Rekey(item, item.Address, old);
}

// ---- Look-ups ----

TDLInfo* THistory::Find(std::string_view address) const {
  if (ByAddress.Slots.empty()) return nullptr;
  const uint32_t tag = AddressTag(address);
  TDLInfo* best = nullptr;
  const TSlot* bestSlot = nullptr;
  bool several = false;
  for (std::size_t at = tag & ByAddress.Mask(); ByAddress.Slots[at].Item;
       at = (at + 1) & ByAddress.Mask()) {
    const TSlot& s = ByAddress.Slots[at];
    if (s.Tag != tag || s.Item->Address != address) continue;
    if (best) several = true;
    // The largest order wins, which is the match nearest the bottom, so the oldest.
    if (!best || s.Order > bestSlot->Order) {
      best = s.Item;
      bestSlot = &s;
    }
  }
  // A single match needs no orders, so the renumbering is put off until there are duplicates. It
  // sets Ordered, so the second call cannot come back here.
  if (several && !Ordered) {
    Renumber();
    return Find(address);
  }
  return best;
}

// An empty ID matches records without an ID, not any record of the address. Among several matches
// the one nearest the bottom wins, as in Find.
TDLInfo* THistory::FindByID(std::string_view address, std::string_view id) const {
  if (id.empty()) {
    // Records without an ID are filed by address only.
    if (ByAddress.Slots.empty()) return nullptr;
    if (!Ordered) Renumber();
    const uint32_t tag = AddressTag(address);
    TDLInfo* best = nullptr;
    int32_t bestOrder = 0;
    for (std::size_t at = tag & ByAddress.Mask(); ByAddress.Slots[at].Item;
         at = (at + 1) & ByAddress.Mask()) {
      const TSlot& s = ByAddress.Slots[at];
      if (s.Tag != tag || !s.Item->ID.empty() || s.Item->Address != address) continue;
      if (!best || s.Order > bestOrder) {
        best = s.Item;
        bestOrder = s.Order;
      }
    }
    return best;
  }
  if (ByPair.Slots.empty()) return nullptr;
  const uint32_t tag = PairTag(address, id);
  TDLInfo* best = nullptr;
  int32_t bestOrder = 0;
  bool several = false;
  for (std::size_t at = tag & ByPair.Mask(); ByPair.Slots[at].Item; at = (at + 1) & ByPair.Mask()) {
    const TSlot& s = ByPair.Slots[at];
    if (s.Tag != tag || s.Item->ID != id || s.Item->Address != address) continue;
    if (!best) {
      best = s.Item;
      continue;
    }
    if (!several) {
      several = true;
      // Renumbering writes to the address table only, so this probe of the pair table can go on.
      if (!Ordered) Renumber();
      bestOrder = OrderOf(best);
    }
    if (const int32_t order = OrderOf(s.Item); order > bestOrder) {
      best = s.Item;
      bestOrder = order;
    }
  }
  return best;
}

int THistory::IndexOf(const TDLInfo* item) const {
  // From the top down: the records a job works on are near it.
  for (std::size_t k = Head; k < Items.size(); ++k)
    if (Items[k].get() == item) return int(k - Head);
  return -1;
}

// Probes by hand because Locate would also find a record filed under an outdated key. With every
// record found and the counts equal, no slot is left over for a record that has gone.
bool THistory::IndexIsTrue() const {
  if (ByAddress.Count != size()) return false;
  std::size_t withID = 0;
  if (!Ordered) Renumber();
  // Newest first: each order is larger than the one above it.
  bool first = true;
  int32_t above = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    const TDLInfo* item = (*this)[i].get();
    const uint32_t tag = AddressTag(item->Address);
    const TSlot* s = nullptr;
    for (std::size_t at = tag & ByAddress.Mask(); ByAddress.Slots[at].Item;
         at = (at + 1) & ByAddress.Mask())
      if (ByAddress.Slots[at].Item == item && ByAddress.Slots[at].Tag == tag)
        s = &ByAddress.Slots[at];
    if (!s) return false;
    if (!first && s->Order <= above) return false;
    first = false;
    above = s->Order;
    if (item->ID.empty()) continue;
    ++withID;
    if (ByPair.Slots.empty()) return false;
    const uint32_t pair = PairTag(item->Address, item->ID);
    bool filed = false;
    for (std::size_t at = pair & ByPair.Mask(); ByPair.Slots[at].Item; at = (at + 1) & ByPair.Mask())
      if (ByPair.Slots[at].Item == item && ByPair.Slots[at].Tag == pair) filed = true;
    if (!filed) return false;
  }
  return ByPair.Count == withID;
}

// The look-up is by hash, but turning the record into an index walks the list from the top. Index
// is -1 when nothing matches.
bool FindItem(const THistory& items, const std::string& address, int& index) {
  const TDLInfo* found = items.Find(address);
  index = found ? items.IndexOf(found) : -1;
  return index >= 0;
}

bool FindItemByID(const THistory& items, const std::string& address, const std::string& id,
                  int& index) {
  const TDLInfo* found = items.FindByID(address, id);
  index = found ? items.IndexOf(found) : -1;
  return index >= 0;
}
