/*
 * Tests the file helpers against a temporary tree that SetUp fills with "dir\\sub" and "file.txt",
 * mostly through case tables whose paths are joined onto the temporary root. They cover
 * separators, wildcards, the 260-character limit, directory creation through "\\" and "/",
 * non-ASCII names and resource extraction. The extraction cases register the test blob first,
 * because the native build reads only the registry while the Windows build reads the module's
 * resources.
 */
#include "common/file_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_open.h"
#include "common/test_temp_dir.h"

namespace hm {
namespace {

// ASSERT_TRUE inside a void helper ends only this helper on failure; the file closes when `f`
// leaves scope.
void WriteFile(const DualString& path, const std::string& bytes) {
  UniqueFile f = OpenFile(path, "wb");
  ASSERT_TRUE(f) << "cannot create " << DualString(path).Narrow();
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
}

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.root().empty());
    // std::filesystem builds the fixture tree so the helpers are tested against directories they
    // did not make themselves.
    std::filesystem::create_directories(temp.root() / "dir" / "sub");
    WriteFile(temp.Join(u"file.txt"), "x");
  }
  TestTempDir temp;
};

TEST_F(FileHelpersTest, DirectoryExistsTable) {
  struct Case {
    const char16_t* relative;
    bool expected;
  } cases[] = {
      {u"dir", true},          {u"dir\\", true},        {u"dir/", true},
      {u"dir\\sub", true},     {u"dir/sub\\", true},    {u"", true},  // the root with its "\"
      {u"file.txt", false},    {u"file.txt\\", false},  {u"missing", false},
      {u"dir\\missing\\", false}, {u"di?", false},      {u"d*", false},
  };
  // A failed case prints the joined path, as the root differs between runs.
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryExists(temp.Join(c.relative)), c.expected)
        << "path '" << temp.Join(c.relative).Narrow() << "'";
  }
  // Both a default and an empty DualString stay empty after the separator is stripped, so they
  // answer false.
  EXPECT_FALSE(DirectoryExists(DualString()));
  EXPECT_FALSE(DirectoryExists(DualString(u"")));
}

TEST_F(FileHelpersTest, PathsOf260NarrowCharactersAreRefused) {
  // Two names of 130 characters after the root: over the limit whatever the root.
  std::u16string longName = std::u16string(130, u'a') + u"\\" + std::u16string(130, u'a');
  std::filesystem::path dir = temp.root() / std::string(100, 'b');
  std::filesystem::create_directories(dir);
  // A 100-character name still fits, which shows the refusal comes from length and not from long
  // names as such.
  EXPECT_TRUE(DirectoryExists(temp.Join(std::u16string(100, u'b'))));
  EXPECT_FALSE(DirectoryExists(temp.Join(longName)));
  EXPECT_FALSE(CreatePathDirectories(temp.Join(longName)));
  std::error_code ignored;
  // The refusal happens before any level is made, so not even the first 130-character directory
  // exists.
  EXPECT_FALSE(std::filesystem::exists(temp.root() / std::string(130, 'a'), ignored));
}

TEST_F(FileHelpersTest, FileExistsTable) {
  struct Case {
    const char16_t* relative;
    bool expected;
  } cases[] = {
      {u"file.txt", true},
      {u"dir", false},  // a plain directory has only the directory attribute
      {u"dir\\sub", false},
      {u"missing.txt", false},
      {u"dir\\missing.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(temp.Join(c.relative)), c.expected)
        << "path '" << temp.Join(c.relative).Narrow() << "'";
  }
  // An empty path is refused before any file system look-up.
  EXPECT_FALSE(FileExists(DualString()));
}

TEST_F(FileHelpersTest, CreatePathDirectoriesMakesEveryLevel) {
  struct Case {
    const char16_t* create;
    const char16_t* check;
    bool expected;
  } cases[] = {
      {u"a\\b\\c\\", u"a\\b\\c", true},
      {u"a\\b\\c2", u"a\\b\\c2", true},  // without a trailing separator
      {u"dir", u"dir", true},            // already there
      {u"file.txt\\x", u"file.txt\\x", false},  // a file is in the way
      // "/" is no separator for this call: the missing "s1" is not made.
      {u"s1/s2\\s3", u"s1", false},
  };
  // Each case checks its return value and then the directory itself, so a true return with nothing
  // created would fail.
  for (const Case& c : cases) {
    EXPECT_EQ(CreatePathDirectories(temp.Join(c.create)), c.expected)
        << "create '" << temp.Join(c.create).Narrow() << "'";
    EXPECT_EQ(DirectoryExists(temp.Join(c.check)), c.expected)
        << "check '" << temp.Join(c.check).Narrow() << "'";
  }
}

TEST_F(FileHelpersTest, EnsureDirectoryFollowsForwardSlashesToo) {
  // Mixed separators: the "/" parts are ensured by the recursion, the "\\" parts by
  // CreatePathDirectories.
  EXPECT_TRUE(EnsureDirectory(temp.Join(u"s1/s2\\s3/s4")));
  EXPECT_TRUE(DirectoryExists(temp.Join(u"s1\\s2\\s3\\s4")));
  EXPECT_TRUE(EnsureDirectory(temp.Join(u"s1/s2\\s3/s4")));  // again: nothing to do
  // "file.txt" is a file, so neither the recursion on it nor the later creation can succeed.
  EXPECT_FALSE(EnsureDirectory(temp.Join(u"file.txt/below")));
}

TEST_F(FileHelpersTest, EnsureParentDirectoryMakesTheLowerCasedParent) {
  EXPECT_TRUE(EnsureParentDirectory(temp.Join(u"data/xml/scene.xml")));
  EXPECT_TRUE(DirectoryExists(temp.Join(u"data\\xml")));
  // Only the directory part is made; the file name after the last separator is never created.
  EXPECT_FALSE(FileExists(temp.Join(u"data\\xml\\scene.xml")));  // only the directories
  // No directory part: nothing to do.
  EXPECT_TRUE(EnsureParentDirectory(DualString(u"plain.txt")));
  EXPECT_TRUE(EnsureParentDirectory(DualString()));
}

TEST_F(FileHelpersTest, NonAsciiNamesRoundTrip) {
  // The same name is used to create, find and write below the directory, so it must map to one
  // name on disk in each direction.
  DualString dir = temp.Join(u"\u6e38\u620f\\\u6570\u636e");  // 游戏\数据
  EXPECT_TRUE(CreatePathDirectories(dir));
  EXPECT_TRUE(DirectoryExists(dir));
  WriteFile(temp.Join(u"\u6e38\u620f\\\u6570\u636e\\a.txt"), "y");
  EXPECT_TRUE(FileExists(temp.Join(u"\u6e38\u620f\\\u6570\u636e\\a.txt")));
}

// The Windows test program carries the same bytes as resource 301 of type
// "TESTBLOB" (common_tests_win.rc); the native build registers them here.
const char kBlob[] = "blob\r\n\x00\x01" "end";
// sizeof counts the zero the literal adds at its end; subtracting one keeps the embedded zero byte
// and the bytes after it in the blob.
const size_t kBlobSize = sizeof kBlob - 1;

std::string ReadAll(const DualString& path) {
  UniqueFile f = OpenFileForRead(path);
  // Reading a path that cannot be opened yields this marker, so the failure cases also prove no
  // file was made.
  if (!f) return "<missing>";
  std::string out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) out.append(buffer, n);
  return out;
}

TEST_F(FileHelpersTest, ExtractResourceToFileTable) {
  // The registry is process-wide, so this registration stays in place for the rest of the test
  // program.
  RegisterEmbeddedResource(301, u"TESTBLOB", kBlob, kBlobSize);
  const std::string blob(kBlob, kBlobSize);
  WriteFile(temp.Join(u"old.bin"), std::string(100, 'z'));
  struct Case {
    const char16_t* file;
    int32_t id;
    const char16_t* type;
    bool ok;
    const char* content;  // null: the blob
  } cases[] = {
      {u"new.bin", 301, u"TESTBLOB", true, nullptr},
      {u"old.bin", 301, u"TESTBLOB", true, nullptr},  // truncated, not overlaid
      {u"lower.bin", 301, u"testblob", true, nullptr},  // type names ignore case
      {u"wrong-id.bin", 302, u"TESTBLOB", false, "<missing>"},
      {u"wrong-type.bin", 301, u"INI", false, "<missing>"},
      {u"no\\dir\\x.bin", 301, u"TESTBLOB", false, "<missing>"},
      {u"dir", 301, u"TESTBLOB", false, "<missing>"},  // a directory is in the way
  };
  for (const Case& c : cases) {
    DualString file = temp.Join(c.file);
    // Every case checks both the result and what is on disk afterwards.
    EXPECT_EQ(ExtractResourceToFile(file, c.id, c.type), c.ok) << file.Narrow();
    EXPECT_EQ(ReadAll(file), c.content == nullptr ? blob : std::string(c.content)) << file.Narrow();
  }
}

// Uses id 9001 so these registrations do not replace the 301 blob that the extraction test relies
// on.
TEST(EmbeddedResourceTest, LaterRegistrationsReplaceEarlierOnes) {
  static const char first[] = "one", second[] = "two";
  RegisterEmbeddedResource(9001, u"Demo", first, 3);
  // "Demo" and "DEMO" fold to the same key, so this replaces the first entry instead of adding
  // one.
  RegisterEmbeddedResource(9001, u"DEMO", second, 3);
  const void* bytes = nullptr;
  size_t size = 0;
  ASSERT_TRUE(FindEmbeddedResource(9001, u"demo", &bytes, &size));
  EXPECT_EQ(bytes, static_cast<const void*>(second));
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(FindEmbeddedResource(9002, u"demo", &bytes, &size));
}

}  // namespace
}  // namespace hm
