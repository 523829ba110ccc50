// TaskTable: narrow text keys to FileTask pointers, in 128 buckets of doubly
// linked chains chosen by Pearson hashing. The table never owns the tasks.
//
// Duplicate keys are allowed (Insert appends without looking); Find and Remove
// take the first equal entry of the chain. One cursor per table: only one
// iteration runs at a time, and the table is not changed while it is iterated.
// Not thread-safe; every table is used on the user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "download/key_index.h"

namespace hm {

struct FileTask;

class TaskTable {
 public:
  static constexpr int kBuckets = 128;

  TaskTable();
  ~TaskTable();
  TaskTable(const TaskTable&) = delete;
  TaskTable& operator=(const TaskTable&) = delete;

  // Bucket of a key: Pearson hash over its last 16 bytes, modulo 128.
  static int BucketOf(const char* key);

  // Appends an entry at the end of its bucket's chain (no duplicate check).
  void Insert(const char* key, FileTask* task);
  // Task of the first entry whose key equals `key` byte for byte; null when none.
  FileTask* Find(const char* key) const;
  // Removes the first equal entry; false when there is none.
  bool Remove(const char* key);
  // Deletes every entry (not the tasks); the table is left with 128 empty buckets.
  void Clear();
  int32_t Count() const { return count_; }

  // The cursor: buckets 0 to 127 in order, each chain from its head.
  //   for (t.Rewind(); !t.AtEnd(); t.Advance()) use(t.Current());
  void Rewind();
  bool AtEnd() const { return atEnd_; }
  FileTask* Current() const;
  const char* CurrentKey() const;
  void Advance();

 private:
  // One allocation per entry: the key's bytes follow the fields.
  struct Entry {
    Entry* prev;
    Entry* next;
    FileTask* task;
    uint32_t keyLength;
    uint32_t laterTwins;  // of the indexed entry: later entries of the same key
    char key[1];  // keyLength bytes and a terminator

    std::string_view Key() const { return std::string_view(key, keyLength); }
  };
  static Entry* NewEntry(const char* key, FileTask* task);
  static void DeleteEntry(Entry* e);
  struct Bucket {
    Entry* head = nullptr;
    Entry* tail = nullptr;
  };

  void SetUp();
  void Release();
  void SettleCursor();  // moves the cursor to the next non-empty bucket when needed

  // The first entry of every key, so Find and Remove need no walk of a chain
  // (a table holds every file of a game: chains grow long in 128 buckets).
  struct EntryKey {
    std::string_view operator()(const Entry* e) const { return e->Key(); }
  };

  Bucket* buckets_ = nullptr;
  KeyIndex<Entry, char, EntryKey> index_;
  int32_t count_ = 0;
  Entry* cursor_ = nullptr;
  int cursorBucket_ = 0;
  bool atEnd_ = true;
};

}  // namespace hm
