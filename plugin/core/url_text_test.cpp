/*
 * Tests URL splitting and encoding, and the package path helpers: which file arguments stay inside
 * the install directory, and how targets, folders, partial names and signature URLs are formed.
 */
#include "plugin/core/url_text.h"

#include <gtest/gtest.h>

#include "plugin/core/package_paths.h"

namespace hm {
namespace {

std::string N(DualString s) { return s.HasText() ? s.Narrow() : "<none>"; }

TEST(UrlText, HostAndPathTable) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://pkg.example.net/nx/Haulmark.exe", "pkg.example.net", "/nx/Haulmark.exe"},
      {"http://127.0.0.1:8080/a.exe", "127.0.0.1:8080", "/a.exe"},  // the port stays in the host
      {"http://host.only", "<none>", ""},
      {"pkg.example.net/x", "pkg.example.net", "/x"},
      {"//h/", "h", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(N(HostOfUrl(c.url)), c.host) << c.url;
    EXPECT_EQ(N(PathOfUrl(c.url)), c.path) << c.url;
  }
}

TEST(UrlText, EncodeKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(N(UrlEncode("a.b-c_d~9")), "a.b-c_d~9");
  EXPECT_EQ(N(UrlEncode("h&x=1 /?#\n")), "h%26x%3D1%20%2F%3F%23%0A");
  EXPECT_EQ(N(UrlEncode(u"\u4e2d")), "%E4%B8%AD");
  EXPECT_EQ(N(UrlEncode(DualString())), "");
}

TEST(PackagePaths, FileArgumentsInsideTheInstallDirectory) {
  struct Case {
    const char* file;
    bool safe;
  } cases[] = {
      {"Haulmark.exe", true},   {"nx/Haulmark.exe", true}, {"a\\b.exe", true},
      {"../x.exe", false},      {"nx/../../x.exe", false}, {"..\\x.exe", false},
      {"c:\\x.exe", false},     {"c:x.exe", false},        {"/x.exe", false},
      {"\\\\server\\x", false}, {"nx//x.exe", false},      {"", false},
      {"nul", false},           {"NUL.txt", false},        {"a/com1.exe", false},
      {"a/con", false},         {"x.exe:stream", false},   {"x.exe.", false},
      {"x?.exe", false},        {"nx/./x.exe", false},     {"console.exe", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeFileArgument(c.file), c.safe) << c.file;
  EXPECT_FALSE(IsSafeFileArgument(DualString()));
}

TEST(PackagePaths, TargetFolderAndNames) {
  DualString dir("C:\\u\\NxGame\\");
  // The target keeps the file's forward slash, while the folder below ends in a backslash and uses
  // backslashes throughout.
  EXPECT_EQ(N(PackageTarget(dir, "nx/Haulmark.exe")), "C:\\u\\NxGame\\nx/Haulmark.exe");
  EXPECT_EQ(N(PackageFolder(dir, "nx/Haulmark.exe")), "C:\\u\\NxGame\\nx\\");
  EXPECT_EQ(N(PackageFolder(dir, "Haulmark.exe")), "C:\\u\\NxGame\\");
  EXPECT_EQ(N(PartialName("C:\\a.exe")), "C:\\a.exe.partial");
  EXPECT_EQ(N(SignatureUrl("http://h/a.exe")), "http://h/a.exe.sig");
}

}  // namespace
}  // namespace hm
