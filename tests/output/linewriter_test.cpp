// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/linewriter.h"
#include "support/expectstop.h"

using namespace vespra;

namespace {
using Lines = std::vector<std::string>;
const float kBelowTenth = std::nextafter(0.1f, 0.0f);  // 0.099999994
}  // namespace

TEST(LineWriter, FreeFormatReals) {
  ASSERT_EQ(kBelowTenth, 0.099999994f);
  const std::pair<float, const char*> cases[] = {
      // fixed point, nine significant digits, 0.1 <= |x| < 1e9
      {1.0f, "1.00000000"},
      {0.5f, "0.500000000"},
      {123.456f, "123.456001"},
      {0.1f, "0.100000001"},
      {0.7f, "0.699999988"},
      {0.99999994f, "0.999999940"},
      {12345678.0f, "12345678.0"},
      {4.0e8f, "400000000."},
      {999999936.0f, "999999936."},
      {-1.0f, "-1.00000000"},
      {-0.5f, "-0.500000000"},
      {-123.456f, "-123.456001"},
      // exponent form elsewhere, zero included
      {kBelowTenth, "9.99999940E-02"},
      {0.05f, "5.00000007E-02"},
      {-0.001f, "-1.00000005E-03"},
      {2.5e-7f, "2.49999999E-07"},
      {1.0e9f, "1.00000000E+09"},
      {1.0e10f, "1.00000000E+10"},
      {-1.0e10f, "-1.00000000E+10"},
      {0.0f, "0.00000000E+00"},
      {-0.0f, "0.00000000E+00"},
      {std::numeric_limits<float>::max(), "3.40282347E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.40129846E-45"},
  };
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(freereal(v), text);
  }
}

// Doubles keep the same layout with more digits: times as a file gave them.
TEST(LineWriter, FreeFormatWideReals) {
  const std::tuple<double, int, const char*> cases[] = {
      {1.0, 9, "1.00000000"},
      {2450000.05, 9, "2450000.05"},
      {2450000.0512345678, 17, "2450000.0512345680"},
      {0.1, 9, "0.100000000"},
      {0.1, 17, "0.10000000000000001"},
      {1.7e9 + 0.5, 11, "1.7000000005E+09"},
      {-3.9e6 - 0.01, 10, "-3900000.010"},
      {0.05, 9, "5.00000000E-02"},
      {-0.0, 9, "0.00000000E+00"},
  };
  for (const auto& [v, digits, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(freereal(v, digits), text);
  }
  EXPECT_EQ(freeline({"t =", WideReal{2450000.05, 9}, 1.5f}), " t = 2450000.05 1.50000000");
  EXPECT_THROW(freereal(1.0, 8), std::invalid_argument);
  EXPECT_THROW(freereal(1.0, 18), std::invalid_argument);
}

TEST(LineWriter, FreeFormatIntegers) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {50, "50"}, {-7, "-7"}, {-42, "-42"},
      {2147483647, "2147483647"}, {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(freeinteger(v), text);
}

TEST(LineWriter, FreeFormatLines) {
  const std::pair<Items, const char*> cases[] = {
      {{"# OFAC = ", 4.0f}, " # OFAC =  4.00000000"},  // two blanks after "="
      {{"ISim =", 50}, " ISim = 50"},
      {{"# ", "VESPRA 3.8"}, " # VESPRA 3.8"},
      {{"# File = ", "core12.dat"}, " # File = core12.dat"},
      {{"Warning: GETTAU returned tau =", -1.5f}, " Warning: GETTAU returned tau = -1.50000000"},
      {{"n =", -3}, " n = -3"},
      {{7}, " 7"},                                   // a number first: only the line's blank
      {{1, 2.5f}, " 1 2.50000000"},                  // two numbers in a row: one blank between
      {{1, 2, 3}, " 1 2 3"},
      {{3, "units"}, " 3 units"},                    // the blank after a number separates the text
      {{"a =", 3, "units  "}, " a = 3 units  "},     // a text at the end keeps its blanks
      {{"a =", 0.05f, "b =", 2}, " a = 5.00000007E-02 b = 2"},
      {{"         Negative tau is forced to zero."}, "          Negative tau is forced to zero."},
      {{" Error in GETTAU"}, "  Error in GETTAU"},  // the literal's own blank after the line's
      {{"x  ", "  y  "}, " x    y  "},              // text only: never gains or loses blanks
      {{}, " "},
  };
  for (const auto& [items, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(freeline(items), text);
  }
  std::ostringstream os;
  writefree(os, {"ISim =", 50});
  writefree(os, {"#"});
  EXPECT_EQ(os.str(), " ISim = 50\n #\n");
}

TEST(LineWriter, ExponentFields) {
  struct Case {
    float v;
    int w, d;
    const char* text;
  };
  const Case cases[] = {
      {1.234567f, 12, 6, "0.123457E+01"},
      {-1.234567f, 12, 6, "-.123457E+01"},  // no room for the leading zero
      {0.0f, 12, 6, "0.000000E+00"},
      {-0.0f, 12, 6, "0.000000E+00"},
      {1.0f, 12, 6, "0.100000E+01"},
      {0.9999996f, 12, 6, "0.100000E+01"},  // rounding carries into the exponent
      {0.99999994f, 12, 6, "0.100000E+01"},
      {123456.7f, 12, 6, "0.123457E+06"},
      {0.05f, 12, 6, "0.500000E-01"},
      {2.5e-7f, 12, 6, "0.250000E-06"},
      {-0.001f, 12, 6, "-.100000E-02"},
      {1.0e-10f, 12, 6, "0.100000E-09"},
      {std::numeric_limits<float>::max(), 12, 6, "0.340282E+39"},
      {std::numeric_limits<float>::denorm_min(), 12, 6, "0.140130E-44"},
      {1.5f, 15, 6, "   0.150000E+01"},
      {1.5f, 10, 3, " 0.150E+01"},
      {-1.5f, 10, 3, "-0.150E+01"},
      {-1.5f, 9, 3, "-.150E+01"},
      {-1.5f, 8, 3, "********"},  // does not fit at all
      {1.5f, 7, 3, "*******"},
      {1.5f, 12, 0, "************"},                          // no digit: not a layout
      {std::numeric_limits<float>::denorm_min(), 1, 611, "*"},  // found by fuzzing: read past the digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fieldE(c.v, c.w, c.d), c.text);
  }
  // More digits than a double prints by default.
  EXPECT_EQ(fieldE(1.5f, 80, 70), "    0.15" + std::string(68, '0') + "E+01");
  // Every E12.6 field is 12 characters wide and reads back as the value
  // rounded to six digits, over a sweep of magnitudes and signs.
  for (float v = 1.0e-30f; v < 1.0e30f; v *= 7.3f) {
    for (const float s : {v, -v}) {
      const std::string f = fieldE(s, 12, 6);
      ASSERT_EQ(f.size(), 12u) << f;
      EXPECT_NEAR(std::stod(f) / static_cast<double>(s), 1.0, 5.0e-6) << f;
    }
  }
}

TEST(LineWriter, IntegerFields) {
  const std::tuple<std::int32_t, int, const char*> cases[] = {
      {6, 4, "   6"}, {-12, 4, " -12"}, {1234, 4, "1234"}, {-123, 4, "-123"},
      {12345, 4, "****"}, {-1234, 4, "****"}, {0, 1, "0"}, {-1, 1, "*"},
  };
  for (const auto& [v, w, text] : cases) EXPECT_EQ(fieldI(v, w), text);
}

TEST(LineWriter, FormattedLayouts) {
  struct Case {
    const char* format;
    Items items;
    Lines lines;
  };
  const Case cases[] = {
      {"(1X,A)", {"Error - pass config file via command line!"}, {" Error - pass config file via command line!"}},
      {"(A)", {"text  "}, {"text  "}},
      {"(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", 6, "MB"}, {" Required RAM =    6 MB", "", ""}},
      {"(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", 12345, "kB"}, {" Required RAM = **** kB", "", ""}},
      {"(9X,A16,1X,I4,1X,A2)", {"Setting requires", 123, "kB"}, {"         Setting requires  123 kB"}},
      {"(/,1X,A,/)", {"Resetting dimensions"}, {"", " Resetting dimensions", ""}},
      {"(1X,A,1X,E12.6)", {"t =", 1.234567f}, {" t = 0.123457E+01"}},
      {"(1X,A,1X,E12.6)", {"t =", -1.234567f}, {" t = -.123457E+01"}},
      {"(1X,A,1X,E12.6,1X,A)", {"t =", 0.0f, "averaged"}, {" t = 0.000000E+00 averaged"}},
      // Aw: shorter texts right-justified, longer ones cut to their first w
      {"(A5,A2)", {"ab", "wxyz"}, {"   abwx"}},
      // nX at the end of a line leaves no trailing blanks, inside it does
      {"(1X,A,3X)", {"a"}, {" a"}},
      {"(A,2X,/,2X,A,4X)", {"x", "y"}, {"x", "  y"}},
      {"(5X)", {}, {""}},
      {"(/)", {}, {"", ""}},
      // literals and repeated groups
      {"('ab',1X,I2)", {5}, {"ab  5"}},
      {"(1X,E12.6,3(2X,E12.6))", {1.0f, -1.0f, 0.0f, 2.0f},
       {" 0.100000E+01  -.100000E+01  0.000000E+00  0.200000E+01"}},
      {"(2(A,1X,I1,/))", {"a", 1, "b", 2}, {"a 1", "b 2", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatlines(c.format, c.items), c.lines);
  }
  std::ostringstream os;
  writefmt(os, "(/,1X,A,/)", {"x"});
  EXPECT_EQ(os.str(), "\n x\n\n");
}

// User text in a line can neither end it early nor drive a terminal.
TEST(LineWriter, TextItemsHoldNoControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.dat", "plain.dat"},
      {"\x1b[2J\x1b]0;x\a", "\\x1b[2J\\x1b]0;x\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b and nel \xc2\x85", "csi \\xc2\\x9b and nel \\xc2\\x85"},
      {"k\xc3\xb8" "benhavn \xc2\xa0\xc2\xb7", "k\xc3\xb8" "benhavn \xc2\xa0\xc2\xb7"},  // UTF-8 text stays
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(freeline({"name " + in}), " name " + out);
    EXPECT_EQ(formatlines("(1X,A)", {in}), std::vector<std::string>{" " + out});
  }
}

TEST(LineWriter, MisusedFormatsAreRefused) {
  struct Case {
    const char* format;
    Items items;
    const char* message;
  };
  const std::string texts = "(10(10('" + std::string(20000, 'a') + "')))";
  const std::string deep = std::string(18, '(') + "A" + std::string(18, ')');
  const std::string lines = "(2(1000('" + std::string(999, 'a') + "',/)))";
  const Case cases[] = {
      {"(I4)", {"text"}, "item does not match its descriptor"},
      {"(A)", {"a", "b"}, "more items than the format takes"},
      {"1X,A", {"a"}, "format must start with '('"},
      {"(1X,(A)", {"a"}, "unbalanced parentheses in format"},
      {"(I99999999999)", {1}, "number in format too large"},
      {"(1001X,A)", {"a"}, "number in format too large"},
      // Nested repeats multiply; found by the fuzzer as a layout that ran for minutes.
      {"(1000(1000(1000())))", {}, "format takes more than 10000 steps"},
      {"(1000(1000(1000(1X))))", {}, "format takes more than 10000 steps"},
      {"(1000(1000(1000X)),A)", {"a"}, "format writes more than 1 MiB"},
      {"(1000(1000(1000/)))", {}, "format takes more than 10000 steps"},
      {texts.c_str(), {}, "format writes more than 1 MiB"},
      {deep.c_str(), {"a"}, "format nests more than 16 groups"},
      {lines.c_str(), {}, "format writes more than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(test::expectstop<std::invalid_argument>([&] { formatlines(c.format, c.items); }).what(), c.message);
  }
  // Up to the bounds, a long layout is written.
  EXPECT_EQ(formatlines("(1000(1000X),A)", {"a"}).front().size(), 1000001u);
  EXPECT_EQ(formatlines(std::string(17, '(') + "A" + std::string(17, ')'), {"a"}), std::vector<std::string>{"a"});
}

namespace {

// A stream buffer that keeps what reached it at each flush apart from what
// is still held back, as a block-buffered console would.
class FlushLog : public std::streambuf {
 public:
  std::vector<std::string> delivered;  // the text handed on at each flush
  std::string pending;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    delivered.push_back(pending);
    pending.clear();
    return 0;
  }
};

}  // namespace

TEST(LineWriter, EveryMessageIsDeliveredWhenItIsWritten) {
  FlushLog buf;
  std::ostream os(&buf);
  writefmt(os, "(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", std::int32_t{59}, "MB"});
  writefree(os, {"ISim =", std::int32_t{1}});
  writefmt(os, "(A)", {"last"});
  // One flush a message, each message whole, nothing held back.
  EXPECT_EQ(buf.delivered, (Lines{" Required RAM =   59 MB\n\n\n", " ISim = 1\n", "last\n"}));
  EXPECT_EQ(buf.pending, "");
}
