// hmsign: makes the signing key pairs (plug-in packages, the operator's
// manifests), the detached signatures published beside the files, and the
// signed manifests of plug-in packages.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/hmsign/package_signing.h"

namespace {

// Printed for any argument list that no branch of main accepts. It also records which CMake
// settings take each public key and how the default SERIAL is chosen.
const char kUsage[] =
    "usage:\n"
    "  hmsign keygen PRIVATE.pem PUBLIC.der   a new RSA-2048 key pair; the plug-in is built\n"
    "                                         with PUBLIC.der (CMake HM_PACKAGE_PUBLIC_KEY), the\n"
    "                                         micro-client with the operator's (HM_OPERATOR_PUBLIC_KEY)\n"
    "  hmsign sign PRIVATE.pem PACKAGE [SIG]  writes the signature to SIG (PACKAGE.sig)\n"
    "  hmsign verify PUBLIC.der PACKAGE [SIG] checks SIG (PACKAGE.sig)\n"
    "  hmsign manifest PRIVATE.pem PACKAGE VERSION [NAME]\n"
    "                                         writes PACKAGE.manifest: the file name NAME (the\n"
    "                                         package's own by default), VERSION and the SHA-256\n"
    "                                         of PACKAGE, signed; the plug-in installs the package\n"
    "                                         only with it\n"
    "  hmsign verify-manifest PUBLIC.der PACKAGE [MANIFEST]\n"
    "                                         checks MANIFEST (PACKAGE.manifest) as the plug-in does\n"
    "  hmsign statement PRIVATE.pem FILE GAME VERSION [SERIAL]\n"
    "                                         writes FILE.statement: FILE's name, GAME, VERSION,\n"
    "                                         SERIAL and the SHA-256 of FILE, signed (the manifest\n"
    "                                         V.zip, the full installer); SERIAL by default the time\n"
    "                                         in seconds, or one above the highest statement beside\n"
    "                                         FILE; the micro-client refuses a lower serial than it\n"
    "                                         has accepted\n"
    "  hmsign verify-statement PUBLIC.der FILE [STATEMENT]\n"
    "                                         checks STATEMENT (FILE.statement) and prints what it says\n";

// Exit status 2 marks misuse. It is kept apart from 1, which every recognized command returns when
// its work fails.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

// Each branch checks its own argument count, so a known command with the wrong count falls through
// to Usage at the end. argc < 4 rejects early, since every command needs at least two arguments.
int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::string command = argv[1];
  std::string error;
  if (command == "keygen" && argc == 4) {
    if (!hm::MakeSigningKey(argv[2], argv[3], &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if ((command == "sign" || command == "verify") && argc <= 5) {
    std::string package = argv[3];
    std::string sigPath = argc == 5 ? argv[4] : package + ".sig";
    if (command == "sign") {
      std::string signature;
      std::ofstream out;
      if (!hm::SignFile(argv[2], package, &signature, &error)) {
        std::fprintf(stderr, "hmsign: %s\n", error.c_str());
        return 1;
      }
      // The file is opened only after SignFile succeeds, so a failed signing leaves an existing
      // signature file untouched.
      out.open(sigPath, std::ios::binary | std::ios::trunc);
      out.write(signature.data(), static_cast<std::streamsize>(signature.size()));
      if (!out.flush()) {
        std::fprintf(stderr, "hmsign: cannot write %s\n", sigPath.c_str());
        return 1;
      }
      return 0;
    }
    std::ifstream in(sigPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // If the signature file cannot be opened, in is in a failed state and error is still empty.
    // That is how the message below falls back to "cannot read".
    if (!in || !hm::VerifyFile(argv[2], package, s.str(), &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.empty() ? ("cannot read " + sigPath).c_str() : error.c_str());
      return 1;
    }
    std::puts("signature good");
    return 0;
  }
  if (command == "manifest" && (argc == 5 || argc == 6)) {
    std::string version = argv[4];
    char* end = nullptr;
    // The value must be all digits up to INT32_MAX: "12a" is refused because end stops at 'a', and
    // "-1" because v < 0.
    long long v = std::strtoll(version.c_str(), &end, 10);
    if (version.empty() || *end != '\0' || v < 0 || v > INT32_MAX) {
      std::fprintf(stderr, "hmsign: VERSION must be a number from 0 to %d\n", INT32_MAX);
      return 2;
    }
    std::string manifest;
    std::string out = std::string(argv[3]) + ".manifest";
    // An empty NAME, when it is not given, makes MakePackageManifest use the package's own base
    // name.
    if (!hm::MakePackageManifest(argv[2], argv[3], argc == 6 ? argv[5] : "", static_cast<int32_t>(v), &manifest,
                                 &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.c_str());
      return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << manifest;
    if (!file.flush()) {
      std::fprintf(stderr, "hmsign: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "verify-manifest" && (argc == 4 || argc == 5)) {
    std::string path = argc == 5 ? argv[4] : std::string(argv[3]) + ".manifest";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    hm::PackageManifest manifest;
    if (!in || !hm::VerifyPackageManifest(argv[2], argv[3], s.str(), &manifest, &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.empty() ? ("cannot read " + path).c_str() : error.c_str());
      return 1;
    }
    std::printf("manifest good: %s version %d\n", manifest.name.c_str(), manifest.version);
    return 0;
  }
  if (command == "statement" && (argc == 6 || argc == 7)) {
    // Zero means no SERIAL was given, leaving ChooseSerial to pick the default.
    uint64_t requested = 0;
    if (argc == 7) {
      std::string text = argv[6];
      char* end = nullptr;
      unsigned long long v = std::strtoull(text.c_str(), &end, 10);
      // Requiring a first character from '1' to '9' refuses "0", leading zeros and any sign.
      // Without it, strtoull would turn "-1" into a huge value. An overflowing input makes
      // strtoull return ULLONG_MAX, which fails the 2^63-1 bound. "42" passes and "042" does not.
      if (text.empty() || text[0] < '1' || text[0] > '9' || *end != '\0' || v > (1ULL << 63) - 1) {
        std::fprintf(stderr, "hmsign: SERIAL must be a number from 1 to 2^63-1\n");
        return 2;
      }
      requested = v;
    }
    const std::string file = argv[3];
    // A bare name such as "a.zip" has an empty parent path, so "." is searched for the statements
    // beside it.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    uint64_t serial = 0;
    if (!hm::ChooseSerial(requested, hm::HighestStatementSerial(folder.empty() ? "." : folder),
                          static_cast<uint64_t>(std::time(nullptr)), &serial, &error)) {
      // The fixed tail of this message names what ChooseSerial's error was compared against. The
      // test shows a SERIAL below an existing statement's being refused here.
      std::fprintf(stderr, "hmsign: %s, the highest statement beside %s\n", error.c_str(), file.c_str());
      return 1;
    }
    std::string statement;
    if (!hm::MakeStatement(argv[2], file, argv[4], argv[5], serial, &statement, &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.c_str());
      return 1;
    }
    // Written only after MakeStatement succeeds; the truncate replaces any earlier statement for
    // the same file.
    std::string out = file + hm::kStatementSuffix;
    std::ofstream written(out, std::ios::binary | std::ios::trunc);
    written << statement;
    if (!written.flush()) {
      std::fprintf(stderr, "hmsign: cannot write %s\n", out.c_str());
      return 1;
    }
    // Prints the chosen serial, which is the only way the caller learns a default serial.
    std::printf("statement written: %s, serial %llu\n", out.c_str(), static_cast<unsigned long long>(serial));
    return 0;
  }
  if (command == "verify-statement" && (argc == 4 || argc == 5)) {
    // Besides the signature, VerifyStatement also checks the file name and the SHA-256 of FILE's
    // present bytes, so an edited file is refused here.
    std::string path = argc == 5 ? argv[4] : std::string(argv[3]) + hm::kStatementSuffix;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    hm::ReleaseStatement statement;
    if (!in || !hm::VerifyStatement(argv[2], argv[3], s.str(), &statement, &error)) {
      std::fprintf(stderr, "hmsign: %s\n", error.empty() ? ("cannot read " + path).c_str() : error.c_str());
      return 1;
    }
    std::printf("statement good: %s of game %s version %s serial %llu\n", statement.file.c_str(),
                statement.game.c_str(), statement.version.c_str(), static_cast<unsigned long long>(statement.serial));
    return 0;
  }
  return Usage();
}
