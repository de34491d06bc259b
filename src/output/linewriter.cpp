// SPDX-License-Identifier: MIT
#include "output/linewriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vespra {

namespace {

// Decimal mantissa digits and exponent of v rounded to `digits` significant
// digits, from the exact binary value (round to nearest), independent of the
// locale: v = 0.d1d2...dn * 10^exp10.
void decimal_digits(double v, int digits, std::string& mant, int& exp10) {
  std::vector<char> buf(static_cast<std::size_t>(digits) + 32);  // "d.ddd...e+ddd"
  std::snprintf(buf.data(), buf.size(), "%.*e", digits - 1, std::fabs(v));
  std::string s(buf.data());
  const auto epos = s.find('e');
  mant.clear();
  for (std::size_t i = 0; i < epos; ++i)
    if (s[i] != '.') mant.push_back(s[i]);
  exp10 = std::atoi(s.c_str() + epos + 1) + 1;
}

std::string nonfinite(double v) {
  if (std::isnan(v)) return "NaN";
  return std::signbit(v) ? "-Infinity" : "Infinity";
}

}  // namespace

std::string printable(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  const auto control = [&s](std::size_t i) {
    const unsigned char u = static_cast<unsigned char>(s[i]);
    if (u < 0x20 || u == 0x7f) return 1;
    // U+0080 .. U+009F, which a UTF-8 terminal may take as controls too.
    if (u == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f)
      return 2;
    return 0;
  };
  std::size_t i = 0;
  while (i < s.size() && control(i) == 0) ++i;
  if (i == s.size()) return std::string(s);
  std::string r(s.substr(0, i));
  while (i < s.size()) {
    const int n = control(i);
    if (n == 0) {
      r += s[i++];
      continue;
    }
    for (int k = 0; k < n; ++k, ++i) {
      const unsigned char u = static_cast<unsigned char>(s[i]);
      r += "\\x";
      r += hex[u >> 4];
      r += hex[u & 15];
    }
  }
  return r;
}

std::string freeinteger(std::int32_t v) { return std::to_string(v); }

std::string freereal(float v) { return freereal(static_cast<double>(v), 9); }

std::string freereal(double v, int digits) {
  if (digits < 9 || digits > 17) throw std::invalid_argument("freereal: digits outside 9 .. 17");
  if (!std::isfinite(v)) return nonfinite(v);
  const double x = v == 0.0 ? 0.0 : v;  // a negative zero is written as zero
  const double ax = std::fabs(x);
  char buf[64];
  if (ax >= 0.1 && ax < 1.0e9) {
    std::string mant;
    int e10 = 0;
    decimal_digits(x, digits, mant, e10);  // e10 = digits before the point
    int decimals = e10 >= 1 ? digits - e10 : digits;
    if (decimals < 0) decimals = 0;
    std::snprintf(buf, sizeof buf, "%#.*f", decimals, x);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.*E", digits - 1, x);
  return buf;
}

std::string fieldI(std::int32_t v, int w) {
  if (w < 0) w = 0;
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string fieldE(float v, int w, int d) {
  const std::size_t width = static_cast<std::size_t>(std::max(w, 0));
  // The shortest field is ".d...dE+xx": fewer than d + 5 characters, or no
  // digit at all, never fit.
  if (d < 1 || d > w - 5) return std::string(width, '*');
  std::string s;
  if (!std::isfinite(v)) {
    s = nonfinite(v);
  } else {
    std::string mant;
    int e10 = 0;
    if (v == 0.0f) {
      mant.assign(static_cast<std::size_t>(d), '0');
      e10 = 0;
    } else {
      decimal_digits(v, d, mant, e10);
    }
    const int ae = std::abs(e10);
    std::string expo;
    char buf[16];
    if (ae <= 99) {
      std::snprintf(buf, sizeof buf, "E%c%02d", e10 < 0 ? '-' : '+', ae);
      expo = buf;
    } else if (ae <= 999) {
      std::snprintf(buf, sizeof buf, "%c%03d", e10 < 0 ? '-' : '+', ae);
      expo = buf;
    } else {
      return std::string(width, '*');
    }
    s = std::string(std::signbit(v) && v != 0.0f ? "-" : "") + "0." + mant + expo;
    if (s.size() > width) {
      // Omit the optional leading zero when the field is one character short.
      const auto zero = s.find("0.");
      s.erase(zero, 1);
    }
  }
  if (s.size() > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

std::string freeline(const Items& items) {
  std::string line = " ";
  bool prevtext = true;  // the leading blank acts like a text
  bool lastnumber = false;
  for (const Item& it : items) {
    if (it.kind() == Item::Kind::text) {
      line += it.text();
      prevtext = true;
      lastnumber = false;
      continue;
    }
    if (prevtext && line.size() > 1) line += ' ';
    if (it.kind() == Item::Kind::integer)
      line += freeinteger(it.integer());
    else if (it.kind() == Item::Kind::wide)
      line += freereal(it.wide().value, it.wide().digits);
    else
      line += freereal(it.real());
    line += ' ';
    prevtext = false;
    lastnumber = true;
  }
  if (lastnumber) line.pop_back();
  return line;
}

namespace {

constexpr int kMaxFormatNumber = 1000;
// Nested repeat counts multiply: a layout may take at most this many steps
// and write at most this many characters, so that no list can run for
// hours or fill the memory; and it may nest only so deep, so that no list
// can exhaust the stack.
constexpr std::size_t kMaxFormatSteps = 10000;
constexpr int kMaxFormatDepth = 16;
constexpr std::size_t kMaxFormatChars = std::size_t{1} << 20;

// A small interpreter of the descriptor lists in use: A, Aw, Iw, Ew.d, nX, /,
// 'text' and k(...), separated by commas.
class FormatWriter {
 public:
  FormatWriter(std::string_view fmt, const Items& items) : fmt_(fmt), items_(items) {}

  std::vector<std::string> run() {
    std::size_t pos = 0;
    skipblanks(pos);
    if (pos >= fmt_.size() || fmt_[pos] != '(') throw std::invalid_argument("format must start with '('");
    ++pos;
    const std::size_t end = matching(pos - 1);
    group(pos, end);
    if (next_ < items_.size()) throw std::invalid_argument("more items than the format takes");
    lines_.push_back(current_);
    return lines_;
  }

 private:
  std::string_view fmt_;
  const Items& items_;
  std::size_t next_ = 0;
  std::string current_;
  std::size_t col_ = 0;  // 0-based write position in the current line
  std::vector<std::string> lines_;
  std::size_t written_ = 0;  // characters (and line ends) of the finished lines
  std::size_t steps_ = 0;
  int depth_ = 0;
  bool stopped_ = false;

  void step() {
    if (++steps_ > kMaxFormatSteps) throw std::invalid_argument("format takes more than 10000 steps");
  }
  // Moves the write position of the current line, within the output bound.
  void advance(std::size_t n) {
    col_ += n;
    if (written_ + col_ > kMaxFormatChars) throw std::invalid_argument("format writes more than 1 MiB");
  }

  void skipblanks(std::size_t& p) const {
    while (p < fmt_.size() && (fmt_[p] == ' ' || fmt_[p] == ',')) ++p;
  }
  std::size_t matching(std::size_t open) const {
    int depth = 0;
    bool quoted = false;
    for (std::size_t p = open; p < fmt_.size(); ++p) {
      const char c = fmt_[p];
      if (c == '\'') quoted = !quoted;
      if (quoted) continue;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return p;
    }
    throw std::invalid_argument("unbalanced parentheses in format");
  }
  // A count or width; the layouts in use need a few hundred at most.
  int number(std::size_t& p) const {
    int n = 0;
    while (p < fmt_.size() && fmt_[p] >= '0' && fmt_[p] <= '9') {
      n = n * 10 + (fmt_[p++] - '0');
      if (n > kMaxFormatNumber) throw std::invalid_argument("number in format too large");
    }
    return n;
  }
  void put(const std::string& s) {
    const std::size_t at = col_;
    advance(s.size());
    if (current_.size() < at) current_.append(at - current_.size(), ' ');
    current_.replace(at, std::min(s.size(), current_.size() - at), s);
  }
  const Item& take(Item::Kind kind) {
    const Item& it = items_[next_++];
    if (it.kind() != kind) throw std::invalid_argument("item does not match its descriptor");
    return it;
  }

  void group(std::size_t pos, std::size_t end) {
    while (!stopped_) {
      step();
      skipblanks(pos);
      if (pos >= end) return;
      int repeat = 1;
      if (fmt_[pos] >= '0' && fmt_[pos] <= '9') repeat = number(pos);
      const char c = fmt_[pos];
      if (c == '(') {
        const std::size_t close = matching(pos);
        if (++depth_ > kMaxFormatDepth) throw std::invalid_argument("format nests more than 16 groups");
        for (int r = 0; r < repeat && !stopped_; ++r) {
          step();
          group(pos + 1, close);
        }
        --depth_;
        pos = close + 1;
      } else if (c == '\'') {
        const std::size_t close = fmt_.find('\'', pos + 1);
        put(std::string(fmt_.substr(pos + 1, close - pos - 1)));
        pos = close + 1;
      } else if (c == 'X' || c == 'x') {
        advance(static_cast<std::size_t>(repeat));
        ++pos;
      } else if (c == '/') {
        for (int r = 0; r < repeat; ++r) {
          step();
          written_ += current_.size() + 1;
          col_ = 0;
          advance(0);
          lines_.push_back(current_);
          current_.clear();
          col_ = 0;
        }
        ++pos;
      } else {
        // A data descriptor: the output stops at the first one without an item.
        const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ++pos;
        const int w = number(pos);
        int dd = 0;
        if (pos < end && fmt_[pos] == '.') {
          ++pos;
          dd = number(pos);
        }
        for (int r = 0; r < repeat; ++r) {
          step();
          if (next_ >= items_.size()) {
            stopped_ = true;
            return;
          }
          if (d == 'A') {
            const std::string& s = take(Item::Kind::text).text();
            if (w == 0) {
              put(s);
            } else if (static_cast<int>(s.size()) >= w) {
              put(s.substr(0, static_cast<std::size_t>(w)));
            } else {
              put(std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s);
            }
          } else if (d == 'I') {
            put(fieldI(take(Item::Kind::integer).integer(), w));
          } else if (d == 'E') {
            put(fieldE(take(Item::Kind::real).real(), w, dd));
          } else {
            throw std::invalid_argument(std::string("unknown descriptor ") + c);
          }
        }
      }
    }
  }
};

}  // namespace

std::vector<std::string> formatlines(std::string_view format, const Items& items) {
  return FormatWriter(format, items).run();
}

namespace {

// A message reaches its stream whole and at once: a console redirected to a
// file or a pipe (block-buffered) shows each line as it is written, not at
// the end of a run that may take hours.
void put_lines(std::ostream& os, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  os.flush();
}

}  // namespace

void writefree(std::ostream& os, const Items& items) { put_lines(os, {freeline(items)}); }

void writefmt(std::ostream& os, std::string_view format, const Items& items) { put_lines(os, formatlines(format, items)); }

}  // namespace vespra
