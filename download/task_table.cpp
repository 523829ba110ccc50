/*
 * Each entry holds a copy of its key and a task pointer, and is appended to one of 128 doubly
 * linked chains chosen by BucketOf. index_ holds the first entry of each key for Find and Remove.
 * Equal keys fall in the same chain, and the indexed entry's laterTwins counts the equal entries
 * after it, so Remove can pass the index on. One cursor walks the buckets in order, with
 * SettleCursor skipping empty ones. Clear pairs Release with SetUp to start over.
 */
#include "download/task_table.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace hm {
namespace {

// The permutation table published with Pearson's hashing method.
const uint8_t kPearson[256] = {
    1, 87, 49, 12, 176, 178, 102, 166, 121, 193, 6, 84, 249, 230, 44, 163,
    14, 197, 213, 181, 161, 85, 218, 80, 64, 239, 24, 226, 236, 142, 38, 200,
    110, 177, 104, 103, 141, 253, 255, 50, 77, 101, 81, 18, 45, 96, 31, 222,
    25, 107, 190, 70, 86, 237, 240, 34, 72, 242, 20, 214, 244, 227, 149, 235,
    97, 234, 57, 22, 60, 250, 82, 175, 208, 5, 127, 199, 111, 62, 135, 248,
    174, 169, 211, 58, 66, 154, 106, 195, 245, 171, 17, 187, 182, 179, 0, 243,
    132, 56, 148, 75, 128, 133, 158, 100, 130, 126, 91, 13, 153, 246, 216, 219,
    119, 68, 223, 78, 83, 88, 201, 99, 122, 11, 92, 32, 136, 114, 52, 10,
    138, 30, 48, 183, 156, 35, 61, 26, 143, 74, 251, 94, 129, 162, 63, 152,
    170, 7, 115, 167, 241, 206, 3, 150, 55, 59, 151, 220, 90, 53, 23, 131,
    125, 173, 15, 238, 79, 95, 89, 16, 105, 137, 225, 224, 217, 160, 37, 123,
    118, 73, 2, 157, 46, 116, 9, 145, 134, 228, 207, 212, 202, 215, 69, 229,
    27, 188, 67, 124, 168, 252, 42, 4, 29, 108, 21, 247, 19, 205, 39, 203,
    233, 40, 186, 147, 198, 192, 155, 33, 164, 191, 98, 204, 165, 180, 117, 76,
    140, 36, 210, 172, 41, 54, 159, 8, 185, 232, 113, 196, 231, 47, 146, 120,
    51, 65, 28, 144, 254, 221, 93, 189, 194, 139, 112, 43, 71, 109, 184, 209,
};

}  // namespace

int TaskTable::BucketOf(const char* key) {
  size_t length = std::strlen(key);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(key);
  if (length > 16) {
    bytes += length - 16;
    length = 16;
  }
  // An empty key gives h = 0, so bucket 0; a one-byte key skips the loop, so "a" gives 97.
  uint8_t h = length > 0 ? bytes[0] : 0;
  for (size_t i = 1; i < length; ++i) h = kPearson[h ^ bytes[i]];
  return h % kBuckets;
}

TaskTable::Entry* TaskTable::NewEntry(const char* key, FileTask* task) {
  size_t length = std::strlen(key);
  // Sized for the fields before key plus the key and its terminator, so "ab" adds 3 bytes;
  // DeleteEntry frees the block with the matching operator delete.
  void* memory = ::operator new(offsetof(Entry, key) + length + 1);
  Entry* e = static_cast<Entry*>(memory);
  e->prev = nullptr;
  e->next = nullptr;
  e->task = task;
  e->keyLength = static_cast<uint32_t>(length);
  e->laterTwins = 0;
  std::memcpy(reinterpret_cast<char*>(e) + offsetof(Entry, key), key, length + 1);
  return e;
}

void TaskTable::DeleteEntry(Entry* e) { ::operator delete(e); }

TaskTable::TaskTable() { SetUp(); }

TaskTable::~TaskTable() { Release(); }

void TaskTable::SetUp() {
  buckets_ = new Bucket[kBuckets];
  count_ = 0;
  cursor_ = nullptr;
  cursorBucket_ = 0;
  atEnd_ = true;
}

void TaskTable::Release() {
  // A table already released has no buckets left to walk.
  if (buckets_ == nullptr) return;
  for (int b = 0; b < kBuckets; ++b) {
    Entry* e = buckets_[b].head;
    while (e != nullptr) {
      Entry* next = e->next;
      DeleteEntry(e);
      e = next;
    }
  }
  delete[] buckets_;
  buckets_ = nullptr;
  index_.Clear();
}

void TaskTable::Clear() {
  Release();
  SetUp();
}

void TaskTable::Insert(const char* key, FileTask* task) {
  Entry* e = NewEntry(key, task);
  Bucket& bucket = buckets_[BucketOf(key)];
  e->prev = bucket.tail;
  if (bucket.tail != nullptr) {
    bucket.tail->next = e;
  } else {
    bucket.head = e;
  }
  bucket.tail = e;
  ++count_;
  // Equal keys share a bucket and are appended, so the first one indexed is
  // the first one of the chain.
  if (!index_.Add(e)) ++index_.Find(e->Key())->laterTwins;
}

FileTask* TaskTable::Find(const char* key) const {
  Entry* e = index_.Find(std::string_view(key));
  return e == nullptr ? nullptr : e->task;
}

bool TaskTable::Remove(const char* key) {
  Entry* e = index_.Find(std::string_view(key));
  if (e == nullptr) return false;
  Bucket& bucket = buckets_[BucketOf(key)];
  // A later entry of the same key (same chain) becomes the indexed one.
  Entry* next = nullptr;
  // Twins come after e in the same chain, so walking forward from e reaches the next equal key.
  if (e->laterTwins > 0) {
    next = e->next;
    while (next->Key() != e->Key()) next = next->next;
    next->laterTwins = e->laterTwins - 1;
  }
  // With no later twin, next stays null, and the tests expect Find of this key to give null
  // afterwards.
  index_.Replace(e, next);
  (e->prev != nullptr ? e->prev->next : bucket.head) = e->next;
  (e->next != nullptr ? e->next->prev : bucket.tail) = e->prev;
  DeleteEntry(e);
  --count_;
  return true;
}

void TaskTable::Rewind() {
  cursorBucket_ = 0;
  cursor_ = buckets_[0].head;
  atEnd_ = false;
  // Starts at the head of bucket 0 and skips empty buckets; on an empty table, atEnd_ is set once
  // all 128 buckets are passed.
  SettleCursor();
}

void TaskTable::SettleCursor() {
  while (cursor_ == nullptr) {
    if (++cursorBucket_ >= kBuckets) {
      atEnd_ = true;
      return;
    }
    cursor_ = buckets_[cursorBucket_].head;
  }
}

// At the end, Current gives null rather than reading the cursor.
FileTask* TaskTable::Current() const { return atEnd_ ? nullptr : cursor_->task; }

const char* TaskTable::CurrentKey() const { return atEnd_ ? nullptr : cursor_->key; }

void TaskTable::Advance() {
  if (atEnd_) return;
  cursor_ = cursor_->next;
  SettleCursor();
}

}  // namespace hm
