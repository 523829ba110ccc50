#include "common/md5.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

// Reading /proc/self/mem from offset 0 fails with EIO right after a successful
// open: a read error part-way gives the same empty text as an unopenable file.
TEST(MD5PosixTest, ReadErrorGivesAnEmptyText) {
  DualString result = CMD5Checksum::GetMD5(DualString(u"/proc/self/mem"));
  EXPECT_TRUE(result.HasText());
  EXPECT_TRUE(result.IsEmpty());
}

}  // namespace
}  // namespace hm
