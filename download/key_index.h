// An index of items by a text key each item holds, for tables with an entry
// per game file: open addressing over one array of pointers (10 to 20 bytes
// per item), where a node-based map would allocate some 60 bytes per item.
// Up to four fifths of the slots are used: lookups stay a few probes long.
// The first item added for a key keeps its place; the caller's lists hold
// the others. Not thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace hm {

// KeyOf: `std::basic_string_view<Char> operator()(const Item*) const`; an
// item's key must not change while it is indexed.
template <typename Item, typename Char, typename KeyOf>
class KeyIndex {
 public:
  using Key = std::basic_string_view<Char>;

  // The item indexed under `key`, or null.
  Item* Find(Key key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(key);; i = Next(i)) {
      Item* item = slots_[i];
      if (item == nullptr) return nullptr;
      if (KeyOf()(item) == key) return item;
    }
  }

  // Indexes `item` unless an item of its key is indexed; true when added.
  bool Add(Item* item) {
    if ((count_ + 1) * 5 > slots_.size() * 4) Grow();
    Key key = KeyOf()(item);
    size_t i = Home(key);
    for (; slots_[i] != nullptr; i = Next(i)) {
      if (KeyOf()(slots_[i]) == key) return false;
    }
    slots_[i] = item;
    ++count_;
    return true;
  }

  // Puts `replacement` (an item of the same key) where `item` is indexed;
  // with no replacement, `item` leaves the index.
  void Replace(Item* item, Item* replacement) {
    if (slots_.empty()) return;
    size_t i = Home(KeyOf()(item));
    for (; slots_[i] != item; i = Next(i)) {
      if (slots_[i] == nullptr) return;  // not indexed
    }
    if (replacement != nullptr) {
      slots_[i] = replacement;
      return;
    }
    // Linear probing without markers: later items of the run move back
    // into the gap when their home allows it.
    slots_[i] = nullptr;
    --count_;
    for (size_t j = Next(i); slots_[j] != nullptr; j = Next(j)) {
      size_t home = Home(KeyOf()(slots_[j]));
      bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        slots_[i] = slots_[j];
        slots_[j] = nullptr;
        i = j;
      }
    }
  }

  void Clear() {
    std::vector<Item*>().swap(slots_);
    count_ = 0;
  }
  // Room for `n` items in all without growing: a caller that knows how
  // many come saves the rehashing of every smaller size on the way.
  void Reserve(size_t n) {
    size_t size = slots_.empty() ? 16 : slots_.size();
    while (n * 5 > size * 4) size *= 2;
    if (size > slots_.size()) Resize(size);
  }
  size_t size() const { return count_; }

 private:
  size_t Home(Key key) const { return std::hash<Key>()(key) & (slots_.size() - 1); }
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Grow() { Resize(slots_.empty() ? 16 : slots_.size() * 2); }
  void Resize(size_t size) {
    std::vector<Item*> old;
    old.swap(slots_);
    slots_.assign(size, nullptr);
    for (Item* item : old) {
      if (item == nullptr) continue;
      size_t i = Home(KeyOf()(item));
      while (slots_[i] != nullptr) i = Next(i);
      slots_[i] = item;
    }
  }

  std::vector<Item*> slots_;  // a power of two in size, at most four fifths full
  size_t count_ = 0;
};

// A set of text views (the texts live elsewhere and outlast the set), by
// the same open addressing: no allocation per element.
template <typename Char>
class ViewSet {
 public:
  using View = std::basic_string_view<Char>;

  // The hash the set files a view under: worked out once by a caller that
  // asks several sets about one text.
  static size_t Hash(View view) { return std::hash<View>()(view); }

  bool Contains(View view) const { return Contains(view, Hash(view)); }
  bool Contains(View view, size_t hash) const {
    if (slots_.empty()) return false;
    for (size_t i = hash & (slots_.size() - 1);; i = Next(i)) {
      if (slots_[i].data() == nullptr) return false;
      if (slots_[i] == view) return true;
    }
  }

  // Room for `count` views without growing (each growth files every view
  // again, hashing its text anew).
  void Reserve(size_t count) {
    size_t size = slots_.empty() ? 16 : slots_.size();
    while (count * 2 > size) size *= 2;
    while (slots_.size() < size) Grow();
  }

  // Adds `view` (not empty); false when it was there already.
  bool Insert(View view) { return Insert(view, Hash(view)); }
  bool Insert(View view, size_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = hash & (slots_.size() - 1);
    for (; slots_[i].data() != nullptr; i = Next(i)) {
      if (slots_[i] == view) return false;
    }
    slots_[i] = view;
    ++count_;
    return true;
  }

 private:
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Grow() {
    std::vector<View> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, View());
    for (View view : old) {
      if (view.data() == nullptr) continue;
      size_t i = Hash(view) & (slots_.size() - 1);
      while (slots_[i].data() != nullptr) i = Next(i);
      slots_[i] = view;
    }
  }

  std::vector<View> slots_;  // a view without data marks a free slot
  size_t count_ = 0;
};

}  // namespace hm
