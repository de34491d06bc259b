// SPDX-License-Identifier: MIT
// The one line writer: every line the program prints, to any stream, is laid
// out here, either as a free-format line or as a formatted line driven by a
// short list of field descriptors such as "(1X,A,1X,E12.6)".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vespra {

// A double-precision real to be written with `digits` significant digits
// (9 to 17), for the few values that must keep more than single precision,
// such as times as the data file gave them.
struct WideReal {
  double value;
  int digits;
};

// Text as it may reach a terminal or a log: control characters (C0, DEL
// and the UTF-8 forms of C1) as \xHH, so that a name or key from a user's
// file can neither cut a line short nor drive the terminal.
std::string printable(std::string_view s);

// One item of a printed line: a text, a 32-bit integer or a single-precision
// float. Plain doubles are rejected at compile time so that every printed
// real is the single-precision value the program holds, unless it is asked
// for explicitly as a WideReal. Texts are kept printable().
class Item {
 public:
  enum class Kind { text, integer, real, wide };
  Item(const char* s) : kind_(Kind::text), text_(printable(s)) {}
  Item(std::string_view s) : kind_(Kind::text), text_(printable(s)) {}
  Item(const std::string& s) : kind_(Kind::text), text_(printable(s)) {}
  Item(std::int32_t v) : kind_(Kind::integer), int_(v) {}
  Item(float v) : kind_(Kind::real), real_(v) {}
  Item(WideReal v) : kind_(Kind::wide), wide_(v) {}
  Item(double) = delete;
  Item(bool) = delete;

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::int32_t integer() const { return int_; }
  float real() const { return real_; }
  WideReal wide() const { return wide_; }

 private:
  Kind kind_;
  std::string text_;
  std::int32_t int_ = 0;
  float real_ = 0.0f;
  WideReal wide_{0.0, 9};
};

using Items = std::vector<Item>;

// Free-format layout of single values.
std::string freeinteger(std::int32_t v);
std::string freereal(float v);
// The same layout for a double with `digits` significant digits (9 to 17);
// freereal(v) is freereal(double(v), 9).
std::string freereal(double v, int digits);

// Field layouts of formatted lines.
std::string fieldI(std::int32_t v, int w);     // Iw
std::string fieldE(float v, int w, int d);     // Ew.d

// A free-format line (without its line end).
std::string freeline(const Items& items);
// The lines of a formatted write (one more per "/").
std::vector<std::string> formatlines(std::string_view format, const Items& items);

// Write to a stream: each line followed by '\n', the stream flushed after
// the message, so that each line is delivered when it is written.
void writefree(std::ostream& os, const Items& items);
void writefmt(std::ostream& os, std::string_view format, const Items& items);

}  // namespace vespra
