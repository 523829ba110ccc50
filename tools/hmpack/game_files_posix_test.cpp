/*
 * Checks on a real temporary tree that GatherGameFiles takes only regular files from inside the
 * game directory. A link to an outside file, a link to an outside directory and a FIFO each give a
 * warning and no entry. The two ordinary files come back sorted, with their sizes and source
 * paths.
 */
#include "tools/hmpack/game_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/test_temp_dir.h"

namespace hm {
namespace hmpack {
namespace {

namespace fs = std::filesystem;

// Creates missing parent directories first, so nested names such as "b/z.bin" can be written.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Links could pull files from outside the game directory onto a public
// server: the walk leaves them, and anything not a regular file, out.
TEST(HmpackGameFiles, OnlyRegularFilesInsideTheGameAreTaken) {
  TestTempDir dir;
  fs::path game = dir.root() / "game";
  fs::path outside = dir.root() / "outside";
  WriteText(outside / "secret.txt", "secret");
  WriteText(game / "b/z.bin", "zz");
  WriteText(game / "a.bin", "a");
  fs::create_symlink(outside / "secret.txt", game / "link.txt");
  fs::create_directory_symlink(outside, game / "b/linkdir");
  // A named pipe is neither a link nor a regular file, so it reaches the "not a regular file"
  // branch.
  ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0600), 0);

  std::vector<GameFile> files;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(GatherGameFiles(game, game, &files, &warnings, &error)) << error;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.bin");
  EXPECT_EQ(files[0].size, 1u);
  EXPECT_EQ(files[0].source, game / "a.bin");
  EXPECT_EQ(files[1].name, "b/z.bin");
  EXPECT_EQ(files[1].size, 2u);
  // Warnings arrive in walk order, which the file system decides; sorting makes the comparison
  // independent of it.
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{"skipped pipe: not a regular file", "skipped symbolic link b/linkdir",
                                                "skipped symbolic link link.txt"}));
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
