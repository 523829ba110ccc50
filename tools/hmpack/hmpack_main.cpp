// hmpack: the operator's packing tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/hmpack/pack.h"

namespace {

// Printed to stderr on misuse and to stdout for help. The PATTERN rules it states are those of
// GlobMatch: case ignored, "*" and "?" within one name, "**" across directories, and a pattern
// without "/" seen against the file name alone.
const char kUsage[] =
    "usage:\n"
    "  hmpack compress IN OUT      LZARI-compress one file\n"
    "  hmpack decompress IN OUT    restore one LZARI-compressed file\n"
    "  hmpack publish GAME_DIR CDN_DIR --version V (--sign-key PRIVATE.pem | --unsigned)\n"
    "                [options]\n"
    "\n"
    "publish lays out GAME_DIR as a CDN tree for version V under CDN_DIR:\n"
    "  V.zip              the manifest (XML, LZARI-compressed); the micro-client\n"
    "                     fetches CDN address + V + \".zip\"\n"
    "  V.zip.statement    the operator's signed statement of V.zip: file, game,\n"
    "                     version, serial and SHA-256, signed with the operator's\n"
    "                     key; the micro-client reads no manifest without a valid\n"
    "                     one of its game, of the version it asked for and not\n"
    "                     older than one it accepted before\n"
    "  V/V_<idx>.my       every file that is not a resource file\n"
    "  <name>[.zip]       resource files under their own relative names, \".zip\"\n"
    "                     appended when compressed (serve CDN_DIR as the resource\n"
    "                     address too, or copy these files there)\n"
    "Files whose needcompress is 1 or 2 are stored LZARI-compressed.\n"
    "\n"
    "options:\n"
    "  --sign-key PRIVATE.pem       write V.zip.statement signed with the operator's\n"
    "                               private key (hmsign keygen): RSA PKCS#1 v1.5 over\n"
    "                               SHA-256 (not in the Windows build: publish there\n"
    "                               with --unsigned, then 'hmsign statement')\n"
    "  --unsigned                   publish without a statement (tests of the refusal);\n"
    "                               an old V.zip.statement is removed\n"
    "  --game NAME                  the game the statement names (default Velmora;\n"
    "                               the micro-client's \"gamename\")\n"
    "  --serial N                   the statement's serial (default: the time in\n"
    "                               seconds, or one above the highest statement in\n"
    "                               CDN_DIR); never below that highest one\n"
    "  --needcompress N             needcompress of every file (0, 1 or 2; default 1):\n"
    "                               0 stored plain, 1 compressed and restored after\n"
    "                               download, 2 compressed and kept compressed\n"
    "  --needcompress-for PATTERN=N needcompress N for matching files (repeatable;\n"
    "                               the last matching rule wins)\n"
    "  --first PATTERN              NeedFirstDownLoad=\"1\": needed before the game\n"
    "                               starts (repeatable)\n"
    "  --res PATTERN                isres=\"1\": taken from the resource address\n"
    "                               (repeatable)\n"
    "  --previous V0                reuse unchanged compressed files of version V0\n"
    "                               (default: V itself when already published, else\n"
    "                               the newest other version in CDN_DIR)\n"
    "  --no-reuse                   compress everything anew\n"
    "  --jobs N                     files compressed at once (default: processors)\n"
    "PATTERN: relative path with \"/\", case ignored; \"*\" and \"?\" within one name,\n"
    "\"**\" across directories; a pattern without \"/\" matches the file name alone\n"
    "(\"*.xml\", \"data/ui/**\").\n"
    "\n"
    "manifest: root \"Files\", one \"file\" element per file, sorted by name:\n"
    "  file               relative path with \"/\" separators (UTF-8)\n"
    "  ctime              last modification time, seconds since 1970-01-01 UTC\n"
    "  md5                MD5 of the file as it ends up on the player's disk, 32\n"
    "                     upper-case hex digits: of the original bytes for\n"
    "                     needcompress 0 and 1, of the compressed file for 2\n"
    "  needcompress       0, 1 or 2\n"
    "  size               bytes as downloaded: the stored (compressed) size\n"
    "  NeedFirstDownLoad  \"1\" or \"0\"\n"
    "  isres              \"1\" or \"0\"\n"
    "  idx                number in V_<idx>.my; kept from the previous version for\n"
    "                     files of the same name\n"
    "Every file is written under a temporary name and renamed into place, the\n"
    "manifest last. Symbolic links in GAME_DIR are skipped.\n";

// Exit code 2 marks a usage error, apart from 1 for a failed operation.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Prints the prefixed message and returns exit code 1, so callers can write `return Error(...)`.
int Error(const std::string& text) {
  std::fprintf(stderr, "hmpack: error: %s\n", text.c_str());
  return 1;
}

// Accepts exactly one character from '0' to '2'; "", "10" and "-1" are refused.
bool ParseNeedcompress(const char* text, int* value) {
  if (std::strlen(text) != 1 || text[0] < '0' || text[0] > '2') return false;
  *value = text[0] - '0';
  return true;
}

// Parses from argv[2], since argv[1] is the command. Options come in any order and may mix with
// the two positional directories. A missing value returns 2 after its own message, and a bad value
// returns 1 through Error.
int Publish(int argc, char** argv) {
  hm::hmpack::PublishOptions options;
  std::string signKey;
  bool unsignedWanted = false;
  int positional = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument by advancing `i`, so the loop skips it. When the option is last, it
    // prints a message and yields null.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "hmpack: error: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--version") {
      const char* v = value("--version");
      if (!v) return 2;
      options.version = v;
    } else if (a == "--needcompress") {
      const char* v = value("--needcompress");
      if (!v) return 2;
      if (!ParseNeedcompress(v, &options.defaultNeedcompress)) return Error("--needcompress takes 0, 1 or 2");
    } else if (a == "--needcompress-for") {
      const char* v = value("--needcompress-for");
      if (!v) return 2;
      std::string rule = v;
      // Splits at the last "=", so "a=b=1" gives pattern "a=b" and value 1; eq == 0 refuses an
      // empty pattern.
      size_t eq = rule.rfind('=');
      hm::hmpack::CompressRule r;
      if (eq == std::string::npos || eq == 0 || !ParseNeedcompress(rule.c_str() + eq + 1, &r.needcompress))
        return Error("--needcompress-for takes PATTERN=N with N 0, 1 or 2");
      r.pattern = rule.substr(0, eq);
      options.compressRules.push_back(r);
    } else if (a == "--first") {
      const char* v = value("--first");
      if (!v) return 2;
      options.firstPatterns.push_back(v);
    } else if (a == "--res") {
      const char* v = value("--res");
      if (!v) return 2;
      options.resPatterns.push_back(v);
    } else if (a == "--previous") {
      const char* v = value("--previous");
      if (!v) return 2;
      options.previous = v;
    } else if (a == "--sign-key") {
      const char* v = value("--sign-key");
      if (!v) return 2;
      signKey = v;
    } else if (a == "--unsigned") {
      unsignedWanted = true;
    } else if (a == "--game") {
      const char* v = value("--game");
      if (!v) return 2;
      options.game = v;
    } else if (a == "--serial") {
      const char* v = value("--serial");
      if (!v) return 2;
      char* end = nullptr;
      unsigned long long serial = std::strtoull(v, &end, 10);
      // The leading digit 1-9 rules out the signs, spaces and zeros that strtoull would accept,
      // and "-1", which it would wrap. Trailing text is refused, and an overflowing number returns
      // ULLONG_MAX, which fails the bound of 2^63-1.
      if (*v < '1' || *v > '9' || *end != '\0' || serial > (1ULL << 63) - 1)
        return Error("--serial takes a number from 1 to 2^63-1");
      options.serial = serial;
    } else if (a == "--no-reuse") {
      options.reuse = false;
    } else if (a == "--jobs") {
      const char* v = value("--jobs");
      if (!v) return 2;
      // atoi gives 0 for text that is not a number, and the range check then refuses it.
      int jobs = std::atoi(v);
      if (jobs < 1 || jobs > 256) return Error("--jobs takes a number from 1 to 256");
      options.jobs = static_cast<unsigned>(jobs);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "hmpack: error: unknown option %s\n", a.c_str());
      return Usage();
    } else if (positional == 0) {
      // u8path reads the argument as UTF-8, whatever the local code page.
      options.gameDir = std::filesystem::u8path(a);
      ++positional;
    } else if (positional == 1) {
      options.cdnDir = std::filesystem::u8path(a);
      ++positional;
    } else {
      return Usage();
    }
  }
  // Both directories and --version are required; without them only the usage is shown.
  if (positional != 2 || options.version.empty()) return Usage();
  std::string error;
  // Exactly one of --sign-key and --unsigned must be given. The check runs after parsing, so
  // option order does not matter.
  if (!signKey.empty() && unsignedWanted) return Error("--sign-key and --unsigned exclude each other");
  if (signKey.empty() && !unsignedWanted)
    return Error("publish needs --sign-key PRIVATE.pem (the micro-client refuses unsigned manifests), "
                 "or --unsigned");
  // The signer is built before Publish runs, so an unusable key fails before any file is written.
  if (!signKey.empty() && !hm::hmpack::MakeManifestSigner(signKey, &options.sign, &error)) return Error(error);
  hm::hmpack::PublishReport report;
  bool ok = hm::hmpack::Publish(options, &report, &error);
  // Warnings are printed even when Publish failed, ahead of the error line.
  for (const std::string& w : report.warnings) std::fprintf(stderr, "hmpack: warning: %s\n", w.c_str());
  if (!ok) return Error(error);
  // The temporary string behind the signed/UNSIGNED c_str lives until the end of this full
  // expression, which covers the printf call. The "from version" phrase appears only when a
  // previous version was used, and the last "" fills the third %s of that group.
  std::printf(
      "published version %s%s: %zu files, %llu bytes stored for %llu (%zu compressed, %zu reused%s%s%s, "
      "%zu unchanged, %zu copied plain)\n",
      options.version.c_str(),
      options.sign ? (", signed for " + options.game + ", serial " + std::to_string(report.serial)).c_str()
                   : " UNSIGNED",
      report.files,
      static_cast<unsigned long long>(report.storedBytes),
      static_cast<unsigned long long>(report.originalBytes), report.encoded, report.reused,
      report.previousVersion.empty() ? "" : " from version ", report.previousVersion.c_str(), "",
      report.unchanged, report.copied);
  return 0;
}

}  // namespace

// Dispatches on the first argument: help goes to stdout with exit 0, and an unknown command prints
// the usage with exit 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  if (command == "compress" || command == "decompress") {
    if (argc != 4) return Usage();
    bool ok = command == "compress"
                  ? hm::hmpack::CompressFile(std::filesystem::u8path(argv[2]), std::filesystem::u8path(argv[3]), &error)
                  : hm::hmpack::DecompressFile(argv[2], argv[3], &error);
    return ok ? 0 : Error(error);
  }
  if (command == "publish") return Publish(argc, argv);
  std::fprintf(stderr, "hmpack: error: unknown command %s\n", command.c_str());
  return Usage();
}
