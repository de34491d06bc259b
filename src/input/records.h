// Free-format reading of the data file: records of two numbers (time, value)
// after an optional block of leading "#" comment lines.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace vespra {

// One number of a record in double precision, independent of the locale:
// decimal and exponent notation (E, e, and D, d as exponent letters), an
// optional sign, "nan" and "inf". The whole token must be the number. A value
// beyond the double range reads as an infinity and one below it as zero, so
// that the caller can name a number it cannot use instead of ending the data
// there.
std::optional<double> parse_number(std::string_view token);

class RecordReader {
 public:
  enum class Status { ok, end, bad };

  explicit RecordReader(std::istream& in) : in_(in) {}

  // Passes over the leading lines whose first character is "#"; the first
  // other line is kept for the first read. A UTF-8 byte-order mark at the
  // start of the file is skipped. False when the file ends first.
  bool skip_comments();

  // Reads the next record: two numbers, continued over as many lines as
  // needed (lines without any item are passed over); the rest of the line
  // holding the second number is ignored and the next read starts on a fresh
  // line. end: the file ended before a record began; bad: an item that is
  // not a number, or the file ended inside a record.
  Status read(double& first, double& second);

  // The lines (1-based) that held the first and the second number of the
  // last record read; they differ when the record spans lines.
  std::int64_t first_line() const { return firstline_; }
  std::int64_t second_line() const { return secondline_; }

  // The line (1-based) at which the last read went bad.
  std::int64_t fail_line() const { return failline_; }

  // Reads on to the end of the file and counts the lines after the current
  // one that are neither blank nor comments.
  std::int64_t count_rest();

 private:
  bool nextline();

  std::istream& in_;
  std::string line_;
  std::int64_t lineno_ = 0;
  bool pending_ = false;  // line_ was stepped back and is read again
  std::int64_t firstline_ = 0, secondline_ = 0;
  std::int64_t failline_ = 0;
};

}  // namespace vespra
