/*
 * Checks per-file rule selection. The last matching needcompress rule overrides the default, and
 * case is ignored. "**" reaches into subdirectories while a single "*" does not, and an empty
 * pattern list matches nothing.
 */
#include "tools/hmpack/game_files.h"

#include <gtest/gtest.h>

namespace hm {
namespace hmpack {
namespace {

TEST(HmpackGameFiles, RulesPickOptionsPerFile) {
  std::vector<CompressRule> rules = {{"*.ogg", 0}, {"ui/**", 2}, {"ui/*.ogg", 1}};
  EXPECT_EQ(NeedcompressFor("a.bin", 1, rules), 1);
  EXPECT_EQ(NeedcompressFor("sound/a.OGG", 1, rules), 0);
  EXPECT_EQ(NeedcompressFor("ui/x.png", 1, rules), 2);
  EXPECT_EQ(NeedcompressFor("ui/a.ogg", 2, rules), 1);  // the last matching rule wins
  EXPECT_TRUE(MatchesAny({"x", "data/**"}, "data/a/b"));
  EXPECT_FALSE(MatchesAny({"x", "data/*"}, "data/a/b"));
  EXPECT_FALSE(MatchesAny({}, "a"));
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
