// SPDX-License-Identifier: MIT
#include "output/json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vespra {

// Writes compact JSON by appending to one string, and reads JSON by recursive descent into a tree
// of JsonValue. In the writer, each key, value and opening bracket first passes through
// separate(), which decides from the pending-key flag and the stack of open containers whether a
// comma is due. Callers must pair every open with its close and follow each key with exactly one
// value. In the reader, parse_json drives one Parser whose methods share the offset i, and a fault
// leaves as a JsonError that carries this offset.
void JsonWriter::separate() {
  // A value after a key follows the colon, so it takes no comma; first_ was already cleared when
  // the key itself was written.
  if (afterkey_) {
    afterkey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) s_ += ',';
    first_.back() = false;
  }
}

// separate() must run before the push, so that it marks the parent as non-empty and not the new
// container.
JsonWriter& JsonWriter::open(char bracket) {
  separate();
  s_ += bracket;
  first_.push_back(true);
  return *this;
}
// Needs an open container, since pop_back on an empty vector is undefined.
JsonWriter& JsonWriter::close(char bracket) {
  s_ += bracket;
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  // The name goes out as an ordinary string, which gives it the comma and the escaping. afterkey_
  // is set only afterwards, or this very call would use it up.
  value(k);
  s_ += ':';
  afterkey_ = true;
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view v) {
  separate();
  s_ += '"';
  for (const char c : v) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // pass for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s_ += '\\';
      s_ += c;
    } else if (u < 0x20) {
      static const char hex[] = "0123456789abcdef";
      s_ += "\\u00";
      s_ += hex[u >> 4];
      s_ += hex[u & 15];
    } else {
      s_ += c;
    }
  }
  s_ += '"';
  return *this;
}
JsonWriter& JsonWriter::value(double v) {
  // Tested before separate(), because null() calls it too and a second call would add a stray
  // comma.
  if (!std::isfinite(v)) return null();
  separate();
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  s_.append(buf, res.ptr);
  return *this;
}
// Kept apart from the double overload for its shorter text: 0.1f gives 0.1, but widened to double
// it would give 0.10000000149011612.
JsonWriter& JsonWriter::value(float v) {
  if (!std::isfinite(v)) return null();
  separate();
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  s_.append(buf, res.ptr);
  return *this;
}
JsonWriter& JsonWriter::value(long long v) {
  separate();
  s_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::value(bool b) {
  separate();
  s_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::null() {
  separate();
  s_ += "null";
  return *this;
}

// A linear search; the parser keeps repeated names, and the first one wins here. The pointer leads
// into this object's own vector.
const JsonValue* JsonValue::get(std::string_view k) const {
  for (std::size_t m = 0; m < names.size(); ++m)
    if (names[m] == k) return &values[m];
  return nullptr;
}

namespace {

struct Parser {
  std::string_view s;
  std::size_t i = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("JSON at byte " + std::to_string(i) + ": " + what);
  }
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // Moves i only on a match, so value() can try one word after another. Near the end of the text
  // substr is cut short and the comparison simply fails.
  bool literal(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  std::string string() {
    if (i >= s.size() || s[i] != '"') fail("a string expected");
    ++i;
    std::string out;
    while (true) {
      if (i >= s.size()) fail("an unterminated string");
      const char c = s[i++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) fail("an unterminated escape");
      const char e = s[i++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (i + 4 > s.size()) fail("a short \\u escape");
          unsigned cp = 0;
          const auto res = std::from_chars(s.data() + i, s.data() + i + 4, cp, 16);
          // from_chars stops without an error at the first character that is no hex digit, as at
          // the g of 00g0, so the end pointer must show that all four were used.
          if (res.ptr != s.data() + i + 4) fail("a bad \\u escape");
          i += 4;
          // UTF-8 of a code point of the basic plane (surrogates kept as they are).
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            // For example 00e9 gives the bytes C3 A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            // For example 20ac gives the bytes E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: fail("an unknown escape");
      }
    }
  }
  // The document has depth 0 and each container adds 1; the limit bounds the recursion and with it
  // the stack.
  JsonValue value(int depth) {
    if (depth > 64) fail("nesting deeper than 64");
    ws();
    JsonValue v;
    if (i >= s.size()) fail("a value expected");
    const char c = s[i];
    if (c == '{') {
      ++i;
      v.kind = JsonValue::object;
      ws();
      // The empty object is settled here, so the loop can demand a name after each comma and
      // {"a":1,} is refused.
      if (i < s.size() && s[i] == '}') return ++i, v;
      while (true) {
        ws();
        std::string k = string();
        ws();
        if (i >= s.size() || s[i] != ':') fail("':' expected");
        ++i;
        v.names.push_back(std::move(k));
        v.values.push_back(value(depth + 1));
        ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == '}') return ++i, v;
        fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      ++i;
      v.kind = JsonValue::array;
      ws();
      if (i < s.size() && s[i] == ']') return ++i, v;
      while (true) {
        v.items.push_back(value(depth + 1));
        ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == ']') return ++i, v;
        fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.kind = JsonValue::string;
      v.str = string();
      return v;
    }
    if (literal("true")) return v.kind = JsonValue::boolean, v.b = true, v;
    // kind and b start as null and false, so this line and the next set only what differs.
    if (literal("false")) return v.kind = JsonValue::boolean, v;
    if (literal("null")) return v;
    // A number as JSON writes it; from_chars takes no leading '+'.
    const std::size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || s[i] == '+' || s[i] == '-'))
      ++i;
    if (i == start) fail("a value expected");
    const auto res = std::from_chars(s.data() + start, s.data() + i, v.num);
    // The pointer test refuses leftovers, as in 1-2 where the conversion stops after the 1; the
    // error code refuses values beyond double, such as 1e999.
    if (res.ec != std::errc() || res.ptr != s.data() + i) fail("a malformed number");
    v.kind = JsonValue::number;
    return v;
  }
};

}  // namespace

JsonValue parse_json(std::string_view text) {
  Parser p{text};
  JsonValue v = p.value(0);
  p.ws();
  if (p.i != text.size()) p.fail("text after the document");
  return v;
}

}  // namespace vespra
