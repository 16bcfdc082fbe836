#pragma once
// THistory is the list of every job record, newest first, with an index of the records
// by address and by address and identifier, so that finding the record of an address does
// not read a million records. The list owns its records; a job only points at the ones it
// works on (core/Job.h). GUI thread only, once it is the program's history (it may be
// built on another thread and moved over).
//
// The index follows every change made through THistory. A record's Address or ID changed
// through a pointer must be reported with Rekey (or changed with SetAddress / SetID):
// until then a look-up of its new address misses it. A look-up never returns a record
// whose address or identifier is not the one asked for.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DLInfo.h"

class THistory {
 public:
  using TItem = std::unique_ptr<TDLInfo>;
  // Newest first.
  using const_iterator = std::vector<TItem>::const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using value_type = TItem;

  THistory() = default;
  // The moved-from list is a new one, so what was noted of the records does not carry over.
  THistory(THistory&& other) noexcept;
  THistory& operator=(THistory&& other) noexcept;
  THistory(const THistory&) = delete;
  THistory& operator=(const THistory&) = delete;

  // ---- Reading ----
  std::size_t size() const { return Items.size() - Head; }
  bool empty() const { return size() == 0; }
  const TItem& operator[](std::size_t i) const { return Items[Head + i]; }
  // Throws std::out_of_range past the last record.
  const TItem& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("no such history record");
    return Items[Head + i];
  }
  const TItem& front() const { return Items[Head]; }
  const TItem& back() const { return Items.back(); }
  const_iterator begin() const { return Items.cbegin() + std::ptrdiff_t(Head); }
  const_iterator end() const { return Items.cend(); }
  // Oldest first.
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // ---- Building and changing ----
  // Room for `n` records; an empty list also makes room for as many above its first.
  void reserve(std::size_t n);
  // Below the oldest record, as a store is read.
  void push_back(TItem item);
  void emplace_back(TItem item) { push_back(std::move(item)); }
  void clear();
  // Before `at`; at the top costs no move of the others.
  void insert(const_iterator at, TItem item);
  // The record at `at` goes; the list's order is kept.
  void erase(const_iterator at);
  void erase(const_iterator from, const_iterator to);
  void pop_back() { erase(end() - 1); }
  // The record at `at` leaves the list, and its owner is the caller.
  TItem Take(const_iterator at);
  // The record at `index` becomes the first; the others keep their order.
  void MoveToFront(std::size_t index);
  // The records at `a` and `b` change places.
  void SwapPlaces(std::size_t a, std::size_t b);
  // `lifted`, records of the list, go to the top in the order given, and `fresh` (none of
  // the list's) come in between where `lifted` names them by pointer; the others keep
  // their order. `lifted` holds the new top first.
  void Lift(const std::vector<TDLInfo*>& lifted, std::vector<TItem> fresh);
  // Removes every record `gone` says so of, in one pass; `leaving` sees each first.
  template <class Gone, class Leaving>
  std::size_t RemoveIf(Gone gone, Leaving leaving);

  // `item`, a record of the list, had `oldAddress` and `oldID` until now.
  void Rekey(const TDLInfo& item, const std::string& oldAddress, const std::string& oldID);
  void SetAddress(TDLInfo& item, std::string address);
  void SetID(TDLInfo& item, std::string id);

  // ---- Look-ups ----
  // The oldest record of `address` (exact bytes), null for none.
  TDLInfo* Find(std::string_view address) const;
  // The oldest record of `address` whose ID is `id`, null for none.
  TDLInfo* FindByID(std::string_view address, std::string_view id) const;
  // Where `item` is, newest first; -1 when it is none of the list's.
  int IndexOf(const TDLInfo* item) const;

  // Whether the index holds exactly the records of the list under their address and
  // identifier, in the list's order (for tests).
  bool IndexIsTrue() const;

  // ---- What moved since ----
  // Which list this is (a moved-from or cleared list is another) and how many changes of
  // its order it has had.
  struct TMark {
    uint64_t List = 0;
    uint64_t Changes = 0;
    bool operator==(const TMark&) const = default;
  };
  TMark Mark() const { return {ListID, Changes}; }
  // How many records from the bottom are the same records in the same places as when
  // `since` was taken; 0 when it names another list, and possibly fewer than are.
  std::size_t StableSince(const TMark& since) const;

 private:
  struct TSlot {
    TDLInfo* Item = nullptr;
    uint32_t Tag = 0;    // the key's hash
    int32_t Order = 0;  // address table: larger is further down the list
  };
  // Open addressing with linear probing; a removal shifts the probe run back, so no slot
  // is ever marked dead.
  struct TTable {
    std::vector<TSlot> Slots;
    std::size_t Count = 0;
    std::size_t Mask() const { return Slots.size() - 1; }
    void Reserve(std::size_t n);
    void Insert(const TSlot& slot);
    // The slot of `item` under `tag`, or, when the tag was wrong, anywhere; null for none.
    TSlot* Locate(const TDLInfo* item, uint32_t tag);
    void Remove(TSlot* slot);
    void Clear() {
      Slots.clear();
      Count = 0;
    }
  };

  static uint32_t AddressTag(std::string_view address);
  static uint32_t PairTag(std::string_view address, std::string_view id);
  void Index(TDLInfo* item, int32_t order);
  void Unindex(const TDLInfo* item);
  void SetOrder(const TDLInfo* item, int32_t order);
  int32_t OrderOf(const TDLInfo* item) const;
  int32_t NextTop();
  int32_t NextBottom();
  // Orders from the list's positions, after a change that put a record in between.
  void Renumber() const;
  // The places [first, last) leave the list; the shorter side moves.
  void Close(std::size_t first, std::size_t last);
  // Room for `n` more records above the first, without moving them one by one later.
  void MakeRoomAtTop(std::size_t n);
  // The order changed at `fromBottom` records from the bottom and above.
  void NoteChange(std::size_t fromBottom);
  void Renew();

  // Newest first from Items[Head]; the empty places before it take new records at the top
  // without moving the others.
  std::vector<TItem> Items;
  std::size_t Head = 0;
  mutable TTable ByAddress;  // every record, under its address
  TTable ByPair;             // records with an ID, under address and ID
  mutable int32_t Top = 0, Bottom = 0;
  // Orders follow the list; false after a record was put in between others.
  mutable bool Ordered = true;

  uint64_t ListID = NewListID();
  uint64_t Changes = 0;
  // For each change still counted, the lowest place it moved, kept so that the places
  // grow with the change count: the first entry after a mark is the lowest place since.
  struct TLow {
    uint64_t Change;
    std::size_t FromBottom;
  };
  std::vector<TLow> Lows;
  uint64_t DroppedUpTo = 0;    // changes up to this one are no longer in Lows
  std::size_t DroppedLow = 0;  // the lowest place among them
  static uint64_t NewListID();
};

template <class Gone, class Leaving>
std::size_t THistory::RemoveIf(Gone gone, Leaving leaving) {
  // From the oldest record up; the kept ones slide down over the gaps.
  std::size_t next = Items.size(), removed = 0, lowest = size();
  for (std::size_t k = Items.size(); k-- > Head;) {
    if (gone(*Items[k])) {
      leaving(Items[k].get());
      Unindex(Items[k].get());
      Items[k].reset();
      if (removed++ == 0) lowest = Items.size() - 1 - k;
    } else if (--next != k) {
      Items[next] = std::move(Items[k]);
    }
  }
  Head = next;
  if (removed > 0) NoteChange(lowest);
  return removed;
}

// The index of the oldest record (highest index) of `address`, exact byte comparison;
// index is -1 when there is none.
bool FindItem(const THistory& items, const std::string& address, int& index);
bool FindItemByID(const THistory& items, const std::string& address, const std::string& id,
                  int& index);
