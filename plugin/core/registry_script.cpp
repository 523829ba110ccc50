/*
 * Parses a registration script into a tree of keys, values and removal flags. ParseRegistryScript
 * first replaces each %NAME% from the caller's map. Tokenize then splits the text into words,
 * quoted texts, braces and '=', ending with one kEnd token. Parser reads those tokens by recursive
 * descent: each root key must open a brace block, and inside it "val" entries and child keys may
 * nest. Any failure stops at once and leaves its reason in error, while roots already read
 * completely stay in the script.
 */
#include "plugin/core/registry_script.h"

#include <cstdint>

namespace hm {
namespace {

// One lexical unit. text holds the word, the unquoted text or the punctuation character.
struct Token {
  enum class Kind { kWord, kQuoted, kOpen, kClose, kEquals, kEnd } kind;
  std::u16string text;
};

// U+FEFF counts as space, so a leading byte-order mark is skipped.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; }

bool Tokenize(const std::u16string& s, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == u'{') {
      out->push_back({Token::Kind::kOpen, u"{"});
      ++i;
    } else if (c == u'}') {
      out->push_back({Token::Kind::kClose, u"}"});
      ++i;
    } else if (c == u'=') {
      out->push_back({Token::Kind::kEquals, u"="});
      ++i;
    } else if (c == u'\'') {
      std::u16string text;
      ++i;
      for (;;) {
        if (i >= s.size()) {
          *error = "unterminated quoted text";
          return false;
        }
        if (s[i] == u'\'') {
          // Two quotes inside quoted text stand for one: 'it''s' gives it's.
          if (i + 1 < s.size() && s[i + 1] == u'\'') {
            text += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      out->push_back({Token::Kind::kQuoted, text});
    } else {
      std::u16string word;
      // At least one character is taken here, since c was none of the characters that stop a word,
      // so the outer loop always advances.
      while (i < s.size() && !IsSpace(s[i]) && s[i] != u'{' && s[i] != u'}' && s[i] != u'=' && s[i] != u'\'') {
        word += s[i++];
      }
      out->push_back({Token::Kind::kWord, word});
    }
  }
  // The closing kEnd lets Peek and Next look at the current token without a bounds check.
  out->push_back({Token::Kind::kEnd, u""});
  return true;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string* error) : t_(std::move(tokens)), error_(error) {}

  bool Script(RegistryScript* script) {
    while (Peek().kind != Token::Kind::kEnd) {
      RegistryKey root;
      if (!Key(&root, true)) return false;
      script->roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  const Token& Peek() const { return t_[pos_]; }
  // Advances except on the last token, so reading past the end keeps returning kEnd, and each
  // error path sees that.
  const Token& Next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool Fail(const char* what) {
    *error_ = what;
    return false;
  }
  bool IsName(const Token& tok) const { return tok.kind == Token::Kind::kWord || tok.kind == Token::Kind::kQuoted; }

  // "s" takes the following word or quoted text as it is, while "d" requires decimal digits. The
  // bound is checked after each digit, so n never exceeds 4294967295 before the next multiply and
  // cannot overflow: "4294967296" fails and "4294967295" passes.
  bool Value(RegistryValue* value) {
    const Token& type = Next();
    if (type.kind != Token::Kind::kWord || (type.text != u"s" && type.text != u"d")) return Fail("expected s or d");
    const Token& text = Next();
    if (!IsName(text)) return Fail("expected a value");
    if (type.text == u"s") {
      value->text = text.text;
      return true;
    }
    uint64_t n = 0;
    if (text.text.empty()) return Fail("empty number");
    for (char16_t c : text.text) {
      if (c < u'0' || c > u'9') return Fail("bad number");
      n = n * 10 + static_cast<uint64_t>(c - u'0');
      if (n > 0xFFFFFFFFull) return Fail("number too large");
    }
    value->isNumber = true;
    value->number = static_cast<uint32_t>(n);
    return true;
  }

  // Removal flags and "= value" defaults are read only below the roots. A root must open a brace
  // block, while a child without braces is a leaf. A quoted 'val' is read as a key name, since
  // only the bare word starts a value.
  bool Key(RegistryKey* key, bool root) {
    Token first = Next();
    if (!root && first.kind == Token::Kind::kWord && first.text == u"NoRemove") {
      key->flag = RegistryKey::Flag::kNoRemove;
      first = Next();
    } else if (!root && first.kind == Token::Kind::kWord && first.text == u"ForceRemove") {
      key->flag = RegistryKey::Flag::kForceRemove;
      first = Next();
    }
    if (!IsName(first) || first.text.empty()) return Fail("expected a key name");
    key->name = first.text;
    if (!root && Peek().kind == Token::Kind::kEquals) {
      Next();
      key->hasDefault = true;
      if (!Value(&key->defaultValue)) return false;
    }
    if (Peek().kind != Token::Kind::kOpen) {
      if (root) return Fail("expected { after a root key");
      return true;
    }
    Next();
    while (Peek().kind != Token::Kind::kClose) {
      if (Peek().kind == Token::Kind::kEnd) return Fail("missing }");
      if (Peek().kind == Token::Kind::kWord && Peek().text == u"val") {
        Next();
        RegistryValue value;
        const Token& name = Next();
        if (!IsName(name)) return Fail("expected a value name");
        value.name = name.text;
        if (Next().kind != Token::Kind::kEquals) return Fail("expected =");
        if (!Value(&value)) return false;
        key->values.push_back(std::move(value));
        continue;
      }
      RegistryKey child;
      if (!Key(&child, false)) return false;
      key->children.push_back(std::move(child));
    }
    // Consumes the '}' that ended the loop, so the caller resumes after this key.
    Next();
    return true;
  }

  // Owns the tokens. The Token references returned by Next stay valid because the vector never
  // changes after construction.
  std::vector<Token> t_;
  size_t pos_ = 0;
  std::string* error_;
};

}  // namespace

bool ParseRegistryScript(const std::u16string& text, const std::map<std::u16string, std::u16string>& replacements,
                         RegistryScript* script, std::string* error) {
  std::u16string expanded;
  // Replaced text is appended to expanded and never rescanned, so a '%' inside a replacement is
  // kept as it is.
  for (size_t i = 0; i < text.size();) {
    if (text[i] != u'%') {
      expanded += text[i++];
      continue;
    }
    size_t end = text.find(u'%', i + 1);
    if (end == std::u16string::npos) {
      *error = "unterminated %NAME%";
      return false;
    }
    if (end == i + 1) {  // "%%" is a percent sign
      expanded += u'%';
      i = end + 1;
      continue;
    }
    auto found = replacements.find(text.substr(i + 1, end - i - 1));
    if (found == replacements.end()) {
      *error = "unknown replacement";
      return false;
    }
    // Replaced text cannot end a quote: double its quote characters.
    for (char16_t c : found->second) {
      expanded += c;
      // Example: the replacement a'b becomes a''b, which reads back as a'b inside quotes.
      if (c == u'\'') expanded += u'\'';
    }
    i = end + 1;
  }
  std::vector<Token> tokens;
  if (!Tokenize(expanded, &tokens, error)) return false;
  return Parser(std::move(tokens), error).Script(script);
}

}  // namespace hm
