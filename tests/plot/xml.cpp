// SPDX-License-Identifier: MIT
#include "plot/xml.h"

#include <cstdint>

namespace vespra::plot::test {

// Looks the key up by linear search and throws std::out_of_range when it is absent, so callers
// test an optional attribute with has() first, as byclass() does. The reference points into this
// node and lives no longer than it does.
const std::string& XmlNode::attr(std::string_view key) const {
  for (const auto& [k, v] : attrs)
    if (k == key) return v;
  throw std::out_of_range("<" + name + "> has no attribute " + std::string(key));
}

bool XmlNode::has(std::string_view key) const {
  for (const auto& kv : attrs)
    if (kv.first == key) return true;
  return false;
}

// Joins the text of all descendants in document order with nothing put between them:
// <text>10<tspan>3</tspan></text> reads "103".
std::string XmlNode::alltext() const {
  if (istext) return text;
  std::string s;
  for (const XmlNode& c : children) s += c.alltext();
  return s;
}

// Collects matching descendants in document order, a parent before its children; the node it is
// called on is never tested. The pointers lead into this tree, so they dangle once it is
// destroyed.
std::vector<const XmlNode*> XmlNode::find(const std::function<bool(const XmlNode&)>& pred) const {
  std::vector<const XmlNode*> out;
  std::function<void(const XmlNode&)> walk = [&](const XmlNode& n) {
    for (const XmlNode& c : n.children) {
      if (c.istext) continue;
      if (pred(c)) out.push_back(&c);
      walk(c);
    }
  };
  walk(*this);
  return out;
}

std::vector<const XmlNode*> XmlNode::byname(std::string_view n) const {
  return find([&](const XmlNode& e) { return e.name == n; });
}

// The class attribute is compared as a whole: class="a b" is not found by "a". The has() test must
// come first because attr() throws on elements without a class.
std::vector<const XmlNode*> XmlNode::byclass(std::string_view n, std::string_view cls) const {
  return find([&](const XmlNode& e) { return e.name == n && e.has("class") && e.attr("class") == cls; });
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  XmlNode document() {
    // Runs before any parsing, so the later steps can go byte by byte without meeting broken
    // UTF-8.
    checkchars();
    if (starts("<?xml")) pi();
    misc();
    if (starts("<!DOCTYPE")) fail("document type declarations are not expected");
    if (!starts("<")) fail("no root element");
    XmlNode root = element();
    misc();
    if (p_ != s_.size()) fail("content after the root element");
    return root;
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw XmlError("XML fault at byte " + std::to_string(p_) + ": " + what);
  }
  // p_ never passes the end of s_, which substr() would answer with an exception; exactly at the
  // end the view is empty and the test is false.
  bool starts(std::string_view t) const { return s_.substr(p_, t.size()) == t; }
  void expect(std::string_view t) {
    if (!starts(t)) fail("expected '" + std::string(t) + "'");
    p_ += t.size();
  }
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool skipspace() {
    const std::size_t q = p_;
    while (p_ < s_.size() && space(s_[p_])) ++p_;
    return p_ > q;
  }

  // Every byte sequence must be valid UTF-8 of an XML 1.0 character.
  void checkchars() {
    for (std::size_t i = 0; i < s_.size();) {
      const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
      const unsigned char c = b(i);
      // The lead byte gives the sequence length; 0 marks a byte that cannot start a sequence, such
      // as a stray continuation byte.
      std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // Keeps p_ on the character being checked so that fail() reports its offset.
      p_ = i;
      if (n == 0 || i + n > s_.size()) fail("invalid UTF-8");
      std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) fail("invalid UTF-8");
        // Each continuation byte adds six bits: E2 88 92 gives 0x2, then 0x88, then 0x2212.
        cp = (cp << 6) | (b(i + k) & 0x3F);
      }
      // Smallest code point for each length, indexed by n; it rejects overlong forms such as C0
      // 80, which decodes to 0 in two bytes.
      const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid UTF-8");
      if (!validchar(cp)) fail("character not allowed in XML");
      i += n;
    }
    p_ = 0;
  }
  // Repeats the surrogate and upper range tests because append() also passes in numbers from
  // character references, which checkchars() sees only as ASCII digits.
  static bool validchar(std::uint32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  }

  static bool namestart(unsigned char c) {
    // Bytes from 0x80 up all count as name bytes, so a multi-byte character is taken whole without
    // being decoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
  }
  static bool namechar(unsigned char c) {
    return namestart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  std::string name() {
    if (p_ >= s_.size() || !namestart(static_cast<unsigned char>(s_[p_]))) fail("expected a name");
    const std::size_t q = p_;
    while (p_ < s_.size() && namechar(static_cast<unsigned char>(s_[p_]))) ++p_;
    return std::string(s_.substr(q, p_ - q));
  }

  void misc() {
    for (;;) {
      skipspace();
      if (starts("<!--")) comment();
      else if (starts("<?")) pi();
      else return;
    }
  }
  void comment() {
    expect("<!--");
    // Searches for "--" rather than "-->": XML forbids a double hyphen inside a comment, and the
    // expect() below then fails on one.
    const auto end = s_.find("--", p_);
    if (end == std::string_view::npos) fail("unterminated comment");
    p_ = end;
    expect("-->");
  }
  void pi() {
    expect("<?");
    const std::string target = name();
    const auto end = s_.find("?>", p_);
    if (end == std::string_view::npos) fail("unterminated processing instruction");
    if (end > p_ && !space(s_[p_])) fail("bad processing instruction");
    // After "<?xml" p_ is 5 only if the declaration began at byte 0.
    if (target == "xml" && p_ != 5) fail("XML declaration not at the start");
    p_ = end + 2;
  }

  // Encodes cp as UTF-8, the inverse of the decoding in checkchars(): 0xD7 becomes C3 97.
  void append(std::string& out, std::uint32_t cp) {
    if (!validchar(cp)) fail("character reference to a character not allowed in XML");
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // Appends the character itself and moves past the ";". The result is not scanned again, so
  // "&amp;lt;" yields the text "&lt;" and not "<".
  void reference(std::string& out) {
    expect("&");
    const auto end = s_.find(';', p_);
    if (end == std::string_view::npos || end - p_ > 12) fail("unterminated reference");
    const std::string_view ref = s_.substr(p_, end - p_);
    p_ = end + 1;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) fail("empty character reference");
      std::uint32_t cp = 0;
      for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) fail("bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Checked after each digit, so cp cannot overflow 32 bits however many digits follow. For
        // "#x3C4" cp runs 3, 60, 964.
        if (cp > 0x10FFFF) fail("character reference out of range");
      }
      append(out, cp);
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
  }

  XmlNode element() {
    expect("<");
    XmlNode e;
    e.name = name();
    for (;;) {
      // A blank is optional before ">" or "/>" but required before an attribute, so the result is
      // kept until it is known which follows.
      const bool sp = skipspace();
      if (starts("/>")) {
        p_ += 2;
        return e;
      }
      if (starts(">")) {
        ++p_;
        break;
      }
      if (!sp) fail("expected blank before attribute");
      std::string key = name();
      for (const auto& kv : e.attrs)
        if (kv.first == key) fail("duplicate attribute " + key);
      skipspace();
      expect("=");
      skipspace();
      if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) fail("unquoted attribute value");
      const char q = s_[p_++];
      std::string value;
      // The other kind of quote may stand inside the value. If the input ends first, the expect()
      // after the loop fails.
      while (p_ < s_.size() && s_[p_] != q) {
        if (s_[p_] == '<') fail("'<' in attribute value");
        if (s_[p_] == '&') reference(value);
        else value.push_back(s_[p_++]);
      }
      expect(std::string(1, q));
      e.attrs.emplace_back(std::move(key), std::move(value));
    }
    // content() stops in front of "</" without consuming it; the end tag is matched here, where
    // the element's name is known.
    content(e);
    expect("</");
    if (name() != e.name) fail("end tag does not match <" + e.name + ">");
    skipspace();
    expect(">");
    return e;
  }

  // Recurses with element(), one level per nesting depth. Character data, references and CDATA
  // gather in one buffer, so "a&amp;b" becomes a single text node, and a comment in between does
  // not split it.
  void content(XmlNode& e) {
    std::string text;
    const auto flush = [&] {
      if (text.empty()) return;
      XmlNode t;
      t.istext = true;
      t.text = std::move(text);
      e.children.push_back(std::move(t));
      // A moved-from string has an unspecified value, so it is cleared before it is reused.
      text.clear();
    };
    for (;;) {
      if (p_ >= s_.size()) fail("unterminated element <" + e.name + ">");
      // The longer openings are tested before the plain "<", which would match them too and send
      // them to element().
      if (starts("</")) break;
      if (starts("<!--")) {
        comment();
      } else if (starts("<![CDATA[")) {
        p_ += 9;
        const auto end = s_.find("]]>", p_);
        if (end == std::string_view::npos) fail("unterminated CDATA section");
        text += s_.substr(p_, end - p_);
        p_ = end + 3;
      } else if (starts("<?")) {
        pi();
      } else if (starts("<")) {
        // Stores the text so far ahead of the child, which keeps the children in document order
        // for alltext().
        flush();
        e.children.push_back(element());
      } else if (starts("&")) {
        reference(text);
      } else {
        if (starts("]]>")) fail("']]>' in character data");
        text.push_back(s_[p_++]);
      }
    }
    flush();
  }
};

}  // namespace

// The parser only views doc, while the tree holds its own strings, so doc need not outlive the
// call. Malformed input throws XmlError.
XmlNode parsexml(std::string_view doc) { return Parser(doc).document(); }

}  // namespace vespra::plot::test
