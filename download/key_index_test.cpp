/*
 * Checks KeyIndex and ViewSet against std::map and std::set by running seeded random operations
 * and comparing the results after each step. Item owns a key string, and ItemKey gives the index a
 * view into that string, so the index holds Item pointers keyed by their items' own text. Replace
 * with a null second argument serves as removal.
 */
#include "download/key_index.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace hm {
namespace {

struct Item {
  std::string key;
};
// Returned views point into the item's own string, so each Item must outlive its place in the
// index; the items vector keeps every one alive to the end.
struct ItemKey {
  std::string_view operator()(const Item* item) const { return item->key; }
};

// Random adds, replacements and removals over a small key space (long
// probe runs, wrap-around, removals inside runs), checked after every step
// against a plain map of what must be indexed.
TEST(KeyIndex, AgreesWithAPlainMapThroughAddsAndRemovals) {
  std::mt19937 random(12345);
  KeyIndex<Item, char, ItemKey> index;
  std::map<std::string, Item*> expected;
  std::vector<std::unique_ptr<Item>> items;
  for (int step = 0; step < 20000; ++step) {
    std::string key = "k" + std::to_string(random() % 300);
    // Taken before the step changes anything: the item the index should hold for this key now, or
    // null.
    Item* indexed = expected.count(key) != 0 ? expected[key] : nullptr;
    switch (random() % 3) {
      case 0: {
        items.push_back(std::make_unique<Item>(Item{key}));
        // A duplicate key is refused and the earlier item stays, so expected changes only on a new
        // key.
        EXPECT_EQ(index.Add(items.back().get()), indexed == nullptr);
        if (indexed == nullptr) expected[key] = items.back().get();
        break;
      }
      case 1:
        if (indexed != nullptr) {
          items.push_back(std::make_unique<Item>(Item{key}));
          index.Replace(indexed, items.back().get());
          expected[key] = items.back().get();
        }
        break;
      default:
        if (indexed != nullptr) {
          index.Replace(indexed, nullptr);
          expected.erase(key);
        }
        break;
    }
    ASSERT_EQ(index.size(), expected.size()) << step;
    // Samples every seventh key (0, 7, …, 294: 43 probes) rather than all 300 at each step.
    for (int k = 0; k < 300; k += 7) {
      std::string probe = "k" + std::to_string(k);
      auto it = expected.find(probe);
      ASSERT_EQ(index.Find(probe), it == expected.end() ? nullptr : it->second) << step << " " << probe;
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find("k1"), nullptr);
  EXPECT_EQ(index.size(), 0u);
}

TEST(ViewSet, AgreesWithAPlainSet) {
  std::mt19937 random(7);
  std::vector<std::string> texts;
  for (int k = 0; k < 500; ++k) texts.push_back("t" + std::to_string(k));
  ViewSet<char> views;
  std::set<std::string> expected;
  for (int step = 0; step < 5000; ++step) {
    // ViewSet keeps views, so texts holds the strings for the whole loop.
    const std::string& text = texts[random() % texts.size()];
    EXPECT_EQ(views.Insert(text), expected.insert(text).second) << step;
    const std::string& probe = texts[random() % texts.size()];
    ASSERT_EQ(views.Contains(probe), expected.count(probe) != 0) << step;
  }
}

}  // namespace
}  // namespace hm
