/*
 * Signs and checks data with RSA keys through OpenSSL's EVP interface, always as SHA-256 digest
 * signatures: over a file's raw bytes for detached signatures, and over the text body of package
 * manifests and release statements. Each call reads its key afresh, the private key from a PEM
 * file and the public key from a DER public-key file. The Make functions read the file, hash it,
 * build the text body, sign that body and append the signature. The Verify functions split the
 * signed part from the signature, check the signature, then parse, then compare against the file's
 * present bytes. Every failure goes through Fail, which adds OpenSSL's reason when one is queued.
 */
#include "tools/hmsign/package_signing.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/sha256.h"

namespace hm {
namespace {

// Deleters for std::unique_ptr, so keys and digest contexts are freed on every early return below.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Pops the oldest error from this thread's OpenSSL error queue, if there is one, and appends its
// text to WHAT. It always returns false, so callers can write return Fail(...).
bool Fail(std::string* error, const std::string& what) {
  unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  *error = what + (code != 0 ? std::string(": ") + text : std::string());
  return false;
}

// Fails only when the file cannot be opened; an empty file yields an empty string and true.
bool ReadAll(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

// Truncates any existing file. The stream state after flush reflects a failed open as well as a
// failed write.
bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

// Makes an RSA-2048 pair with EVP_PKEY_Q_keygen. The private key is written as unencrypted PEM (no
// cipher is given) and the public key as DER SubjectPublicKeyInfo via i2d_PUBKEY. If writing the
// public key fails, the private key file already exists.
bool MakeSigningKey(const std::string& privatePem, const std::string& publicDer, std::string* error) {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  if (!key) return Fail(error, "cannot make an RSA key");
  std::FILE* f = std::fopen(privatePem.c_str(), "wb");
  if (f == nullptr) return Fail(error, "cannot write " + privatePem);
  bool written = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose is always called, and its result is combined with the write result, so a failure while
  // flushing buffered PEM output is still reported.
  written = std::fclose(f) == 0 && written;
  if (!written) return Fail(error, "cannot write " + privatePem);
  unsigned char* der = nullptr;
  // With der null, i2d_PUBKEY allocates the buffer itself; it is copied into bytes and then
  // released with OPENSSL_free.
  int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) return Fail(error, "cannot encode the public key");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  if (!WriteAll(publicDer, bytes)) return Fail(error, "cannot write " + publicDer);
  return true;
}

// Uses the two-call form of EVP_DigestSign. The first call, with a null buffer, only reports the
// largest signature length; the second fills the buffer. The resize then trims to the length
// actually written.
bool SignBytes(const std::string& privatePem, const std::string& bytes, std::string* signature,
               std::string* error) {
  std::FILE* f = std::fopen(privatePem.c_str(), "rb");
  if (f == nullptr) return Fail(error, "cannot read " + privatePem);
  Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  // The file is closed before the key is checked, so it is closed whether or not a key was read.
  std::fclose(f);
  if (!key) return Fail(error, "no private key in " + privatePem);
  Context context(EVP_MD_CTX_new());
  size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    return Fail(error, "cannot sign");
  }
  signature->assign(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(&(*signature)[0]), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    return Fail(error, "cannot sign");
  }
  signature->resize(length);
  return true;
}

// Signs the whole file as one buffer; this is the detached signature that hmsign sign writes to
// PACKAGE.sig.
bool SignFile(const std::string& privatePem, const std::string& file, std::string* signature, std::string* error) {
  std::string bytes;
  if (!ReadAll(file, &bytes)) return Fail(error, "cannot read " + file);
  return SignBytes(privatePem, bytes, signature, error);
}

// Any EVP_DigestVerify result other than 1 is reported as a bad signature, whether it means a
// mismatch (0) or an error (negative).
bool VerifyFile(const std::string& publicDer, const std::string& file, const std::string& signature,
                std::string* error) {
  std::string der;
  if (!ReadAll(publicDer, &der)) return Fail(error, "cannot read " + publicDer);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Key key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key) return Fail(error, "no public key in " + publicDer);
  std::string bytes;
  if (!ReadAll(file, &bytes)) return Fail(error, "cannot read " + file);
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return Fail(error, "cannot verify");
  }
  int ok = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (ok != 1) return Fail(error, "bad signature");
  return true;
}

namespace {

// Checks SIGNATURE over a signed text's SIGNED_PART with the public key DER
// (read from PUBLIC_DER, named in the errors).
bool VerifySignedPart(const std::string& der, const std::string& publicDer, const std::string& signedPart,
                      const std::string& signature, std::string* error) {
  // d2i_PUBKEY advances p past the parsed DER; only the key it returns is used afterwards.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Key key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key) return Fail(error, "no public key in " + publicDer);
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) != 1) {
    return Fail(error, "bad signature");
  }
  return true;
}

// Splits on either '/' or '\\', so a Windows path gives the same name: "C:\\out\\v2.zip" gives
// "v2.zip". A path with no separator is returned whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool MakePackageManifest(const std::string& privatePem, const std::string& package, const std::string& name,
                         int32_t version, std::string* manifest, std::string* error) {
  std::string bytes, signature;
  if (!ReadAll(package, &bytes)) return Fail(error, "cannot read " + package);
  // The version is checked here as well, independently of any checking by the caller.
  if (version < 0) return Fail(error, "the version must not be negative");
  std::string body = ManifestText(name.empty() ? BaseName(package) : name, version, Sha256Of(bytes));
  PackageManifest parsed;
  // Parsing the body back rejects, before anything is signed, a name that ParseManifest will not
  // accept. The message shows NAME, which is empty when the default base name was used.
  if (!ParseManifest(body, &parsed)) return Fail(error, "not a file name the plug-in accepts: " + name);
  if (!SignBytes(privatePem, body, &signature, error)) return false;
  *manifest = body + "signature=" + HexText(signature) + "\n";
  return true;
}

// The signature is checked before the text is parsed, so only signed text reaches out. out is
// filled before the package hash is compared, so it still holds the parsed manifest when the bytes
// differ and false is returned.
bool VerifyPackageManifest(const std::string& publicDer, const std::string& package, const std::string& manifest,
                           PackageManifest* out, std::string* error) {
  std::string der, bytes, signedPart, signature;
  if (!ReadAll(publicDer, &der)) return Fail(error, "cannot read " + publicDer);
  if (!SplitSignedManifest(manifest, &signedPart, &signature)) return Fail(error, "no signature line");
  if (!VerifySignedPart(der, publicDer, signedPart, signature, error)) return false;
  if (!ParseManifest(signedPart, out)) return Fail(error, "unreadable manifest");
  if (!ReadAll(package, &bytes)) return Fail(error, "cannot read " + package);
  if (Sha256Of(bytes) != out->sha256) return Fail(error, "the package's bytes differ from the manifest");
  return true;
}

// Only the base name of FILE goes into the statement. StatementText returns an empty body when a
// field cannot be carried, and that is the case treated as an error below.
bool MakeStatement(const std::string& privatePem, const std::string& file, const std::string& game,
                   const std::string& version, uint64_t serial, std::string* statement, std::string* error) {
  std::string bytes, signature;
  if (!ReadAll(file, &bytes)) return Fail(error, "cannot read " + file);
  ReleaseStatement s;
  s.file = BaseName(file);
  s.game = game;
  s.version = version;
  s.serial = serial;
  s.sha256 = Sha256Of(bytes);
  std::string body = StatementText(s);
  if (body.empty()) return Fail(error, "a file name, game, version or serial a statement cannot carry");
  if (!SignBytes(privatePem, body, &signature, error)) return false;
  *statement = SignedStatementText(body, signature);
  return true;
}

// The recorded name must match FILE's base name before the bytes are hashed. A statement for
// v2.zip checked against v3.zip fails with "speaks for v2.zip" even if the bytes are equal. The
// serial is returned in out but not compared here.
bool VerifyStatement(const std::string& publicDer, const std::string& file, const std::string& statement,
                     ReleaseStatement* out, std::string* error) {
  std::string der, bytes, signedPart, signature;
  if (!ReadAll(publicDer, &der)) return Fail(error, "cannot read " + publicDer);
  if (!SplitSignedStatement(statement, &signedPart, &signature)) return Fail(error, "no signature line");
  if (!VerifySignedPart(der, publicDer, signedPart, signature, error)) return false;
  if (!ParseStatement(signedPart, out)) return Fail(error, "unreadable statement");
  if (out->file != BaseName(file)) return Fail(error, "the statement speaks for " + out->file);
  if (!ReadAll(file, &bytes)) return Fail(error, "cannot read " + file);
  if (Sha256Of(bytes) != out->sha256) return Fail(error, "the file's bytes differ from the statement");
  return true;
}

}  // namespace hm
