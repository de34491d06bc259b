// SPDX-License-Identifier: MIT
// Free-format reading of the data file: records of two numbers (time, value)
// after an optional block of leading "#" comment lines.
#pragma once

#include <cstddef>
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

// The longest line a data file may hold: a file without line ends (a device
// such as /dev/zero) must not fill the memory.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Thrown by the reader for a line longer than its bound.
struct LineTooLong {
  std::int64_t line;  // 1-based
};

class RecordReader {
 public:
  // ok: a record was read. end: the file ended before a record began. bad:
  // an item that is not a number, or the file ended inside a record.
  // emptyfield: a line left the time or the value empty: between commas
  // ("1.5,,7", ",7", "1.5,"), between the tabs of a line separated by tabs
  // alone ("1.5\t\t7", "\t7"), between semicolons, or in empty quotation
  // marks. decimalcomma: a line of blank-separated words writes a number
  // with a decimal comma ("0,5 1,25"), or quotes one ("\"0,5\""). mixedmarks:
  // a semicolon-separated file writes numbers with a decimal point and with a
  // decimal comma.
  enum class Status { ok, end, bad, emptyfield, decimalcomma, mixedmarks };

  // Every line is read once, in order, so that a pipe serves as well as a
  // file. A line longer than `maxline` bytes throws LineTooLong.
  explicit RecordReader(std::istream& in, std::size_t maxline = kMaxLineBytes) : in_(in), maxline_(maxline) {}

  // Passes over the leading lines whose first character is "#"; the first
  // other line is kept for the first read. A UTF-8 byte-order mark at the
  // start of the file is skipped. False when the file ends first.
  bool skip_comments();

  // Reads the next record: two numbers, continued over as many lines as
  // needed (lines without any item, or with nothing but separators, are
  // passed over); the rest of the line holding the second number is ignored
  // and the next read starts on a fresh line. A number in one pair of
  // quotation marks reads as the number. A file whose first line with
  // anything on it holds a semicolon (and not only after a record of two
  // blank-separated numbers) separates the fields of every line by
  // semicolons: a comma is then a decimal mark, one mark for the whole file,
  // and a record never spans lines. A file whose first line end is a
  // carriage return alone ends its lines so.
  Status read(double& first, double& second);

  // The lines (1-based) that held the first and the second number of the
  // last record read; they differ when the record spans lines.
  std::int64_t first_line() const { return firstline_; }
  std::int64_t second_line() const { return secondline_; }
  // The second number of the last record as the file writes it.
  const std::string& second_text() const { return secondtext_; }
  // How many numbers the line of the last record's second number holds,
  // counted from its start up to the first item that is not a number.
  int line_numbers() const { return linenumbers_; }

  // The line (1-based) at which the last read failed, and its text.
  std::int64_t fail_line() const { return failline_; }
  const std::string& fail_text() const { return failtext_; }
  // bad: how many numbers of the record were read before the failing item.
  int fail_numbers() const { return failnumbers_; }
  // emptyfield: the empty field of the failing line, 1 (time) or 2 (value).
  int empty_field() const { return emptyfield_; }
  // decimalcomma: the first word of the failing line with a decimal comma;
  // mixedmarks: the number whose decimal mark differs from the file's.
  const std::string& decimal_word() const { return decimalword_; }
  // mixedmarks: the mark of decimal_word() (0 a point, 1 a comma), and the
  // first number of the file written with the other one.
  struct Mark {
    std::int64_t line = 0;  // 0: none yet
    std::string word;
  };
  int conflict_mark() const { return conflictmark_; }
  const Mark& first_mark(int mark) const { return marks_[mark]; }

  // Reads on and counts the lines after the current one that are neither
  // blank nor comments, and among them the records (lines that begin with
  // two numbers): to the end of the input, or until `maxbytes` more bytes
  // were read (an endless input such as /dev/urandom), which leaves
  // `complete` false. Lines of any length are counted here.
  struct Rest {
    std::int64_t lines = 0;
    std::int64_t records = 0;
    bool complete = true;
  };
  Rest count_rest(std::size_t maxbytes);

 private:
  bool nextline();
  Status fail(Status status, int numbers);
  Status read_semicolons(double& first, double& second);
  void keep_second(std::string_view token, int numbers);

  std::istream& in_;
  std::size_t maxline_;
  std::string line_;
  std::int64_t lineno_ = 0;
  bool pending_ = false;  // line_ was stepped back and is read again
  std::int64_t firstline_ = 0, secondline_ = 0;
  std::string secondtext_;
  int linenumbers_ = 0;
  std::int64_t failline_ = 0;
  std::string failtext_;
  int failnumbers_ = 0;
  int emptyfield_ = 0;
  std::string decimalword_;
  enum class Ends { unknown, lf, cr } ends_ = Ends::unknown;  // fixed by the file's first line end
  std::int64_t blankcrs_ = 0;  // empty lines a run of carriage returns ended, still to be read
  enum class Sep { undecided, semicolon, other } semicolons_ = Sep::undecided;
  Mark marks_[2];  // the first number with a decimal point, and with a decimal comma
  int conflictmark_ = 0;
};

// The word of a line that writes a number with a decimal comma, when the
// line separates its first two words by blanks or tabs and both are numbers
// that way ("0,0000 0,2962", "1990\t0,25"); empty otherwise. "1,2" alone is
// two comma-separated numbers.
std::string_view decimal_comma_word(std::string_view line);

// How many numbers a line begins with (0, 1 or 2 at most), its fields read
// as the record reader reads them: a line that begins with two is a record.
int leading_numbers(std::string_view line);

}  // namespace vespra
