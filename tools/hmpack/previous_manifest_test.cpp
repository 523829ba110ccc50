/*
 * Checks previous_manifest against small trees written in a temporary directory. Manifests are
 * LZARI-encoded here, the way publications store them, so LoadManifest reads exactly what it would
 * read from a CDN tree.
 */
#include "tools/hmpack/previous_manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/test_temp_dir.h"
#include "compress/lzari.h"
#include "compress/lzari_encoder.h"

namespace hm {
namespace hmpack {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Encodes the XML with LZARI before writing, as a published V.zip is stored.
void WriteManifest(const fs::path& p, const std::string& xml) {
  std::vector<uint8_t> stream = EncodeBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  WriteText(p, std::string(stream.begin(), stream.end()));
}

TEST(HmpackPreviousManifest, LoadsEntriesByLowerCaseName) {
  TestTempDir dir;
  WriteManifest(dir.root() / "1.zip",
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Files>"
                "<file file=\"Data/A.bin\" needcompress=\"2\" size=\"77\" isres=\"1\" idx=\"5\" />"
                "<file file=\"b.bin\" needcompress=\"0\" idx=\"-3\" />"
                "<file file=\"c.bin\" idx=\"4x\" />"
                "<file needcompress=\"1\" idx=\"9\" />"
                "</Files>");
  std::map<std::string, PreviousEntry> entries;
  std::string problem;
  ASSERT_TRUE(LoadManifest(dir.root(), "1", &entries, &problem)) << problem;
  // Four elements, but the last has no "file" attribute, which leaves three entries.
  ASSERT_EQ(entries.size(), 3u);  // the entry without a name is skipped
  const PreviousEntry& a = entries.at("data/a.bin");
  EXPECT_EQ(a.name, "Data/A.bin");
  EXPECT_EQ(a.needcompress, 2);
  EXPECT_EQ(a.size, 77u);
  EXPECT_TRUE(a.isres);
  EXPECT_EQ(a.idx, 5);
  // An idx that is not a plain number is no idx: it must not be kept.
  EXPECT_EQ(entries.at("b.bin").idx, -1);
  EXPECT_EQ(entries.at("c.bin").idx, -1);
  EXPECT_FALSE(entries.at("b.bin").isres);
}

TEST(HmpackPreviousManifest, UnreadableManifestsAreReported) {
  TestTempDir dir;
  // Raw "ab" is no LZARI stream; "plain text" decodes but is not XML; "<Other />" is XML without a
  // Files element.
  WriteText(dir.root() / "short.zip", "ab");
  WriteManifest(dir.root() / "notxml.zip", "plain text");
  WriteManifest(dir.root() / "other.zip", "<Other />");
  struct Case {
    const char* version;
    const char* problem;
  } cases[] = {{"missing", "cannot read "}, {"short", "cannot decode "}, {"notxml", "no manifest in "},
               {"other", "no manifest in "}};
  for (const Case& c : cases) {
    std::map<std::string, PreviousEntry> entries;
    std::string problem;
    EXPECT_FALSE(LoadManifest(dir.root(), c.version, &entries, &problem)) << c.version;
    // rfind(prefix, 0) == 0 holds exactly when the problem starts with that prefix.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.version << ": " << problem;
  }
}

TEST(HmpackPreviousManifest, FindPreviousPrefersTheVersionItselfThenTheNewest) {
  TestTempDir dir;
  const fs::path& cdn = dir.root();
  EXPECT_EQ(FindPrevious(cdn, "3"), "");
  auto publish = [&](const std::string& v, int age) {
    WriteText(cdn / (v + ".zip"), "x");
    fs::create_directories(cdn / v);
    fs::last_write_time(cdn / (v + ".zip"), fs::file_time_type::clock::now() - std::chrono::hours(age));
  };
  // Ages of 30, 20 and 40 hours make "2" the newest published version.
  publish("1", 30);
  publish("2", 20);
  publish("0", 40);
  WriteText(cdn / "stray.zip", "x");        // no version directory beside it
  WriteText(cdn / "bad name.zip", "x");     // not a version
  fs::create_directories(cdn / "bad name");
  // These two are written last and so are newest, but neither counts: one has no directory beside
  // it, and the other's name is not a valid version.
  fs::last_write_time(cdn / "stray.zip", fs::file_time_type::clock::now());
  fs::last_write_time(cdn / "bad name.zip", fs::file_time_type::clock::now());
  EXPECT_EQ(FindPrevious(cdn, "3"), "2");
  // "1" is published itself, so it wins even though "2" is newer.
  EXPECT_EQ(FindPrevious(cdn, "1"), "1");
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
