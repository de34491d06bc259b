// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/datafile.h"
#include "input/records.h"
#include "support/testsupport.h"
#include "support/expectstop.h"

namespace vespra {
namespace {

using test::CapturedDiagnostics;
using test::expectstop;
using test::ScratchDir;
using test::splitlines;
using test::writefile;

// Settings under which any series of two or more points can be scanned.
// The scan with n50 = 1, ofac = 1, hifac = 1.
ScanResult plainscan(Diagnostics& diag, const std::string& name) { return scandata(diag, name, 1, 1.0f, 1.0f); }

// Records "i.5 -i.25" for i = first .. last, and the values they hold.
struct Records {
  std::string text;
  std::vector<float> t, x;
};
// The range includes both ends, so records(1, 50) and records(51, 100) together hold the same 100
// records as records(1, 100). For i = 7 the text is "7.5 -7.25". Halves and quarters of numbers
// this small are exact in single precision, so the tests may compare with ==. The minus sign is
// put in as text, so first must not be negative: i = -1 would write "--1.25".
Records records(int first, int last) {
  Records r;
  for (int i = first; i <= last; ++i) {
    r.text += std::to_string(i) + ".5 -" + std::to_string(i) + ".25\n";
    r.t.push_back(static_cast<float>(i) + 0.5f);
    r.x.push_back(-(static_cast<float>(i) + 0.25f));
  }
  return r;
}

// One input that the scan must accept, with the series it must give; readcases() fills these and
// ScanAndReadRecords runs them.
struct ReadCase {
  std::string label;
  std::string content;
  // The times stand here as the file gives them; the test adds the origin back to the stored ones
  // before it compares.
  std::vector<float> t, x;
  std::string notice;  // expected in the log, and on standard error without the leading blank; empty for none
};

// Each case goes through the scan and the read under the file name data.dat, which the expected
// notices quote. Cases that look much like these but must stop the run are in
// UnusableInputStopsWithOneLogLine, so a change to a rule of the reader usually touches both
// tables.
std::vector<ReadCase> readcases() {
  std::vector<ReadCase> cases;
  {
    const Records r = records(1, 100);
    cases.push_back({"three comment lines and 100 records", "# a\n# b\n#\n" + r.text, r.t, r.x, ""});
  }
  {
    const Records a = records(1, 50), b = records(51, 100);
    cases.push_back({"comment between records 50 and 51 ends the data", a.text + "# break\n" + b.text, a.t, a.x,
                     " Note - the data of data.dat end at line 51 (not a record of two numbers); 50 non-comment "
                     "lines after it were not read\n"});
  }
  cases.push_back({"three columns", "1 2 3\n4 5 6\n", {1, 4}, {2, 5},
                   " Note - 2 lines of data.dat hold 3 numbers; the first two numbers of a line are used as time and "
                   "value\n"});
  // Empty cells after the value are not numbers, so the first line does not count as one with
  // three columns, and the line ",," passes like a blank line instead of being refused for an
  // empty time.
  cases.push_back({"empty cells after the first two, and a row of empty cells", "1,2,,\n,,\n3,4,\r\n", {1, 3},
                   {2, 4}, ""});
  cases.push_back({"comma separators", "1,2\n3 , 4\n5,  6\n", {1, 3, 5}, {2, 4, 6}, ""});
  cases.push_back({"records split over lines; rest of the last line ignored", "1\n2\n3 4\n5\n\n6 7\n", {1, 3, 5},
                   {2, 4, 6},
                   " Warning - 2 records of data.dat span two lines (one number on a line): line 1 took its value, 2, "
                   "from line 2; line 4 took its value, 6, from line 6\n"});
  {
    std::string text;
    for (int i = 0; i < 8; ++i) text += std::to_string(2 * i) + "\n" + std::to_string(i) + "\n";
    // One record on a single line is needed here: if every record spanned two lines, the scan
    // would stop and report a file with one number per line.
    text += "16 8\n";
    cases.push_back({"the first five spanning records are listed, then a count", text,
                     {0, 2, 4, 6, 8, 10, 12, 14, 16}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
                     " Warning - 8 records of data.dat span two lines (one number on a line): line 1 took its "
                     "value, 0, from line 2; line 3 took its value, 1, from line 4; line 5 took its value, 2, from "
                     "line 6; line 7 took its value, 3, from line 8; line 9 took its value, 4, from line 10; and 3 "
                     "more\n"});
  }
  // 16777217 is 2^24 + 1, which single precision cannot hold; it rounds to 16777216, the time
  // before it. The scan must notice this from the double it read, since the stored floats no
  // longer show a difference.
  cases.push_back({"times that single precision merges", "0 1\n16777216 2\n16777217 3\n", {0, 16777216, 16777216},
                   {1, 2, 3},
                   " Warning - 1 time of data.dat is distinct in the file but equal in single precision to the time "
                   "before (first at line 3, t = 16777217.0); they are averaged as duplicate times\n"});
  // The literal is split after the byte-order mark because a hexadecimal escape takes in every hex
  // digit that follows: joined, "\xBF1" would be read as one escape. The next case needs no split,
  // as # is not a hex digit.
  cases.push_back({"byte-order mark before the first record", "\xEF\xBB\xBF" "1 2\n3 4\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"byte-order mark before a comment", "\xEF\xBB\xBF# c\n1 2\n3 4\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"blank lines passed over", "\n1 2\n\n\n3 4\n   \n5 6\n\n", {1, 3, 5}, {2, 4, 6}, ""});
  cases.push_back({"tabs and CRLF line ends", "# c\r\n1\t2\r\n3\t4\r\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"tabs: trailing tabs and a row of tabs", "1\t2\t\t\n\t\t\n3\t4\t\r\n", {1, 3}, {2, 4}, ""});
  // Here a tab beside a blank is part of one gap, and even "5\t \t6" has no empty cell between its
  // tabs. Without the blank, as in "4\t\t6" among the refused inputs, two tabs do enclose an empty
  // value.
  cases.push_back({"blanks mixed with tabs keep the tabs as blanks", "1 \t2\n3\t 4\n5\t \t6\n  7\t8  \n",
                   {1, 3, 5, 7}, {2, 4, 6, 8}, ""});
  // With semicolons between the fields a comma can be the decimal mark: "-2,5E-1" is -0.25. The
  // last time lies before the first, which the scan and the read let pass; neither sorts or checks
  // the order.
  cases.push_back({"semicolons and decimal commas", "1,5;-2,25\r\n3;4,5\r\n-2,5E-1;1\r\n", {1.5f, 3.0f, -0.25f},
                   {-2.25f, 4.5f, 1.0f}, ""});
  cases.push_back({"semicolons and decimal points, blanks around the fields, a trailing semicolon",
                   " 1.5 ; -2.25 ;\n3;4.5;\n", {1.5f, 3.0f}, {-2.25f, 4.5f}, ""});
  cases.push_back({"semicolons: a row of empty cells, blank lines and a third column", "1;2;;3\n;;\n\n3;4;7\n",
                   {1, 3}, {2, 4},
                   " Note - 2 lines of data.dat hold 3 numbers; the first two numbers of a line are used as time and "
                   "value\n"});
  cases.push_back({"a semicolon after two blank-separated numbers begins the text after them",
                   "1 2 ; first\n3\t4 ;x\n", {1, 3}, {2, 4}, ""});
  // A row in which both cells are empty quotation marks is passed over, while a single empty pair
  // beside a number is refused as a missing value.
  cases.push_back({"quoted numbers, a quoted row of empty cells", "\"1.5\",\"-2.25\"\n\"\",\"\"\n\" 3 \" \"4\"\n",
                   {1.5f, 3.0f}, {-2.25f, 4.0f}, ""});
  cases.push_back({"quoted numbers with semicolons and decimal commas", "\"1,5\";\"-2,25\"\n\"3\";\"4\"\n",
                   {1.5f, 3.0f}, {-2.25f, 4.0f}, ""});
  cases.push_back({"carriage returns alone", "# c\r1 2\r\r3 4\r", {1, 3}, {2, 4}, ""});
  // The lines are "1", "2", an empty one and "3 4". The warning's line numbers show that a lone
  // carriage return is counted as a line end.
  cases.push_back({"carriage returns alone count the lines", "1\r2\r\r3 4\r", {1, 3}, {2, 4},
                   " Warning - 1 record of data.dat spans two lines (one number on a line): line 1 took its value, 2, "
                   "from line 2\n"});
  // "\r\r\n" is a line end of CRLF files converted twice, not an empty line.
  cases.push_back({"a run of carriage returns before each line feed", "# a\r\r\n# b\r\r\n1 2\r\r\n3 4\r\r\n", {1, 3},
                   {2, 4}, ""});
  // D and d mark an exponent as E does, so 1.5D2 is 150, and a digit may be absent on one side of
  // the point.
  cases.push_back({"notations", "1.5E+01 -2.5e-1\n1.5D2 .5\n+3 7.\n2.5d-1 1e3\n-0.125 1\n",
                   {15.0f, 150.0f, 3.0f, 0.25f, -0.125f}, {-0.25f, 0.5f, 7.0f, 1000.0f, 1.0f}, ""});
  cases.push_back({"text after the second number ignored", "1 2 first\n3 4 x y z\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"no final line end", "1 2\n3 4", {1, 3}, {2, 4}, ""});
  cases.push_back({"trailing text ends the data", "1 2\n3 4\nend of data\n\n# c\nsee the paper, table 2\n", {1, 3},
                   {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 1 non-comment lines "
                   "after it were not read\n"});
  cases.push_back({"unreadable second number", "1 2\n3 4\n5 abc\n", {1, 3}, {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 0 non-comment lines "
                   "after it were not read\n"});
  cases.push_back({"file ends inside a record", "1 2\n3 4\n5\n", {1, 3}, {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 0 non-comment lines "
                   "after it were not read\n"});
  return cases;
}

// Runs each accepted input through the scan and then the read, and checks the series, the origin
// and the reports. The reports are compared once after the scan and again after the read, so a
// read that repeated a notice would fail.
TEST(DataFile, ScanAndReadRecords) {
  for (const ReadCase& c : readcases()) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("data.dat", c.content);
    CapturedDiagnostics cc;
    ScanResult r = plainscan(cc.diag, "data.dat");
    // This must end the case on a mismatch, because the arrays below are sized from r.n.
    ASSERT_EQ(r.n, static_cast<std::int32_t>(c.t.size()));
    // Times are stored measured from the first one.
    EXPECT_EQ(r.t0, c.t.front());
    EXPECT_EQ(r.times.front(), 0.0f);
    // The last time is relative as well: for times 1 to 5 it is 4. It may be negative, since the
    // times of some cases are not in order.
    EXPECT_EQ(r.tn, c.t.back() - c.t.front());
    // The empty notice needs its own branch: substr(1) of an empty string throws
    // std::out_of_range.
    const std::string err = c.notice.empty() ? "" : c.notice.substr(1);
    EXPECT_EQ(cc.err.str(), err);

    Series s;
    // The read fills arrays that already have the scanned length; it does not size them, and
    // refuses another length with std::invalid_argument.
    s.t.assign(static_cast<std::size_t>(r.n), 0.0f);
    s.x.assign(static_cast<std::size_t>(r.n), 0.0f);
    readseries(r, s);
    EXPECT_EQ(s.t0, c.t.front());
    // Adding the origin back gives the file's time exactly only because the times of the cases are
    // short binary fractions. A new case with times such as 0.1 could miss by a rounding.
    for (float& t : s.t) t += static_cast<float>(s.t0);
    EXPECT_EQ(s.t, c.t);
    EXPECT_EQ(s.x, c.x);
    // Only the scan reports what it noticed, on standard error and in the
    // log, which is then kept.
    EXPECT_EQ(cc.err.str(), err);
    EXPECT_EQ(cc.log.str(), c.notice);
    EXPECT_EQ(cc.diag.errflag, c.notice.empty() ? 0 : 2);
  }
}

TEST(DataFile, DimensionLines) {
  ScratchDir dir;
  std::string content = "# eleven points\n";
  for (int i = 0; i <= 10; ++i) content += std::to_string(i) + " " + std::to_string(i % 3) + "\n";
  writefile("grid.dat", content);
  CapturedDiagnostics cc;
  const ScanResult r = scandata(cc.diag, "grid.dat   ", 3, 1.0f, 1.0f);  // trailing blanks are not part of the name
  EXPECT_EQ(r.n, 11);
  // The expected numbers fit together: 5 points at spacing 1 give a step of 1/5 = 0.2, and 0, 0.2
  // and 0.4 are the three frequencies that do not pass 0.5.
  EXPECT_EQ(r.grid.npseg, 5);
  EXPECT_EQ(r.nout(), 3);
  EXPECT_EQ(r.grid.nfreq, 3);
  EXPECT_EQ(r.grid.df, 0.2f);
  EXPECT_EQ(r.grid.fhigh, 0.5f);
  EXPECT_EQ(splitlines(cc.console.str()),
            (std::vector<std::string>{"    N = 11", " t(1) =  0.00000000E+00", " t(N) =  10.0000000",
                                      " <dt> =  1.00000000", " Nout = 3", ""}));
  EXPECT_EQ(cc.console.str().back(), '\n');
}

// The console shows the times as the file gives them; the grid follows the
// stored times, measured from the first.
TEST(DataFile, DimensionLinesOfALargeOrigin) {
  ScratchDir dir;
  std::string content;
  // Near 2450000 single precision has a step of 0.25, so these eleven times would collapse to
  // three values if they were stored as they stand. Measured from a double-precision origin they
  // keep their spacing of 0.05.
  const char* times[] = {"2450000.00", "2450000.05", "2450000.10", "2450000.15", "2450000.20", "2450000.25",
                         "2450000.30", "2450000.35", "2450000.40", "2450000.45", "2450000.50"};
  for (int i = 0; i <= 10; ++i) content += std::string(times[i]) + " " + std::to_string(i % 3) + "\n";
  writefile("jd.dat", content);
  CapturedDiagnostics cc;
  const ScanResult r = scandata(cc.diag, "jd.dat", 1, 1.0f, 1.0f);
  EXPECT_EQ(r.t0, 2450000.0);
  EXPECT_EQ(r.tn, 0.5f);
  // The mean spacing prints as 5.00000007E-02 because that is the float nearest to 0.05, at nine
  // digits.
  EXPECT_EQ(splitlines(cc.console.str()),
            (std::vector<std::string>{"    N = 11", " t(1) =  2450000.00", " t(N) =  2450000.50",
                                      " <dt> =  5.00000007E-02", " Nout = 6", ""}));
  EXPECT_EQ(file_time(r.t0, 0.05f).digits, 9);
  // A time with more digits than nine keeps as many as it needs.
  EXPECT_EQ(freereal(file_time(2450000.0512345, 0.0f).value, file_time(2450000.0512345, 0.0f).digits),
            "2450000.0512345");
}

// Each input must end the scan with a RunStop that carries exactly one log line, before any
// dimension line reaches the console. The checks compare whole messages, so rewording one in the
// reader means changing it here too.
TEST(DataFile, UnusableInputStopsWithOneLogLine) {
  struct Case {
    const char* label;
    std::string content;
    std::int32_t n50;
    std::string line;
    std::string note = "";  // written to the log before the stop
    // Rows that leave out the last two fields expect an empty log and run under the usual bound on
    // the records.
    std::int64_t maxrecords = kMaxRecords;
  };
  // One byte more than a line may hold; RecordsAndLinesAtTheirBoundsPass has the line that just
  // fits.
  const std::string longline(kMaxLineBytes + 1, '1');
  // Where text stands decides what is reported: before the first record with data after it, it is
  // a header; between records it is a gap; with no data after it, it only ends the data with a
  // note. Ranges are checked on what is stored: -1e38 and 3e38 each fit a float, but their
  // difference, 4e38, exceeds the largest one, about 3.4e38.
  const Case cases[] = {
      {"empty file", "", 1, "  Error - no data in data.dat: the file is empty or holds only comments"},
      {"comments only", "# a\n# b\n", 1, "  Error - no data in data.dat: the file is empty or holds only comments"},
      {"one record", "# header\n1 2\n", 1, "  Error - fewer than two data records in data.dat: N = 1"},
      {"a header without #", "# header\ntime value\n1 2\n3 4\n", 1,
       "  Error - data.dat, line 2: \"time value\" is text, not a record of two numbers: mark header lines with # at "
       "the start of the line"},
      {"text only", "time value\nnone yet\n", 1, "  Error - fewer than two data records in data.dat: N = 0",
       " Note - the data of data.dat end at line 1 (not a record of two numbers); 1 non-comment lines after it "
       "were not read\n"},
      {"data resume after a text line", "1 2\n3 4\nend of data\n5 6\n\n# c\n7 8\n", 1,
       "  Error - data.dat, line 3: \"end of data\" is not a record of two numbers, and 2 data lines follow it: a "
       "missing value? remove or fill it"},
      {"a long gap line is cut when shown", "1 2\n" + std::string(50, 'x') + "\u00e9\n3 4\n", 1,
       "  Error - data.dat, line 2: \"" + std::string(40, 'x') + "...\" is not a record of two numbers, and 1 data "
       "line follows it: a missing value? remove or fill it"},
      {"empty time cell", "1 2\n\t, 4\n", 1,
       "  Error - data.dat, line 2: field 1 (the time) is empty: a missing value? remove or fill it"},
      {"empty value cell between blanks and tabs", "1 2\n3 ,\t, 4\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"empty value cell before the next line's number", "1 2\n3,\n4\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"two tabs in a row leave the value empty", "1\t2\t3\n4\t\t6\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"a tab at the start leaves the time empty", "1\t2\n\t4\r\n", 1,
       "  Error - data.dat, line 2: field 1 (the time) is empty: a missing value? remove or fill it"},
      {"a tab after the time alone leaves the value empty", "1\t2\n3\t\n4\t5\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"empty quotation marks", "1,2\n3,\"\"\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"semicolons: an empty value", "1;2\n3 ;  \n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"semicolons: an empty time", "1;2\n\"\";4\n", 1,
       "  Error - data.dat, line 2: field 1 (the time) is empty: a missing value? remove or fill it"},
      {"semicolons: a line without one has no value", "1,5;2\n3,5\n4;5\n", 1,
       "  Error - data.dat, line 2: field 2 (the value) is empty: a missing value? remove or fill it"},
      {"semicolons: a decimal point among decimal commas", "1;0,5\n12.500;0,25\n", 1,
       "  Error - data.dat, line 2: 12.500 has a decimal point, but 0,5 (line 1) has a decimal comma: write every "
       "number with the same decimal mark and no thousands separator"},
      {"semicolons: a decimal comma among decimal points", "1.5;2\n3;4,5\n", 1,
       "  Error - data.dat, line 2: 4,5 has a decimal comma, but 1.5 (line 1) has a decimal point: write every "
       "number with the same decimal mark and no thousands separator"},
      {"semicolons: a header without #", "time;value\n1,0;0,3\n2,0;0,4\n", 1,
       "  Error - data.dat, line 1: \"time;value\" is text, not a record of two numbers: mark header lines with # at "
       "the start of the line"},
      {"a quoted header without #", "\"age\",\"d18O\"\n\"1\",\"2\"\n\"3\",\"4\"\n", 1,
       "  Error - data.dat, line 1: \"\"age\",\"d18O\"\" is text, not a record of two numbers: mark header lines with # "
       "at the start of the line"},
      {"a quoted decimal comma between commas", "\"1,5\",\"2,5\"\n", 1,
       "  Error - data.dat, line 1: 1,5 has a decimal comma: write numbers with a decimal point (1.5)"},
      {"carriage returns alone: data resume after a gap", "1 2\rNA\r3 4\r", 1,
       "  Error - data.dat, line 2: \"NA\" is not a record of two numbers, and 1 data line follows it: a missing "
       "value? remove or fill it"},
      {"decimal comma with an exponent", "1 2\n3\t-2,5E-3\n", 1,
       "  Error - data.dat, line 2: -2,5E-3 has a decimal comma: write numbers with a decimal point (-2.5E-3)"},
      {"comment after a blank first line", "\n# late\n1 2\n3 4\n", 1,
       "  Error - fewer than two data records in data.dat: N = 0",
       " Note - the data of data.dat end at line 2 (not a record of two numbers); 2 non-comment lines after it "
       "were not read\n"},
      {"one number per line", "# one column\n1\n2\n3\n4\n\n5\n6\n", 1,
       "  Error - data.dat has one number per line: every record spans two lines; the file needs two columns, time "
       "and value"},
      {"one number per line, odd count", "1\n2\n3\n4\n5\n", 1,
       "  Error - data.dat has one number per line: every record spans two lines; the file needs two columns, time "
       "and value"},
      {"NaN time", "1 2\n3 4\nnan 5\n", 1, "  Error - data.dat, line 3: the time is not a finite number (NaN)"},
      {"infinite value on the next line", "1 2\n3\n-inf\n", 1,
       "  Error - data.dat, line 3: the value is not a finite number (-Infinity)"},
      {"value beyond the double range", "1 2\n3 1e999\n", 1,
       "  Error - data.dat, line 2: the value is not a finite number (Infinity)"},
      {"400 digits and a negative exponent, beyond the double range", "1 2\n3 1" + std::string(400, '0') + "e-10\n",
       1, "  Error - data.dat, line 2: the value is not a finite number (Infinity)"},
      {"time beyond single precision from the first time", "-1e38 2\n3e38 4\n", 1,
       "  Error - data.dat, line 2: the time lies beyond the single-precision range from the first time"},
      {"values too large", "1 2\n2 -3.5e18\n3 1e18\n", 1,
       "  Error - the values of data.dat are too large for single-precision sums (|x| = 3.50000000E+18 at line 2, "
       "above 1E+15): divide them by 1E+18 and run again"},
      {"values too small", "1 2e-21\n2 -3.5e-20\n3 1e-20\n", 1,
       "  Error - the values of data.dat are too small for single-precision sums (largest |x| = 3.50000000E-20, "
       "below 1E-15): multiply them by 1E+20 and run again"},
      {"more records than the bound", "1 2\n3 4\n5 6\n7 8\n", 1,
       "  Error - data.dat holds more than 3 records, more than the memory of the run can hold", "", 3},
      {"a line beyond the bound", "1 2\n" + longline + " 4\n", 1,
       "  Error - line 2 of data.dat is longer than 1 MiB (1048576 bytes): not a data file of text lines"},
      {"a comment line beyond the bound", "#" + longline + "\n1 2\n3 4\n", 1,
       "  Error - line 1 of data.dat is longer than 1 MiB (1048576 bytes): not a data file of text lines"},
      {"no line end at all", std::string(3 * kMaxLineBytes, '\0'), 1,
       "  Error - line 1 of data.dat is longer than 1 MiB (1048576 bytes): not a data file of text lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("data.dat", c.content);
    CapturedDiagnostics cc;
    const RunStop stop = expectstop([&] { scandata(cc.diag, "data.dat", c.n50, 1.0f, 1.0f, c.maxrecords); });
    EXPECT_EQ(stop.loglines(), std::vector<std::string>{c.line});
    // The exception's text is the log line without its two leading blanks.
    EXPECT_EQ(std::string(stop.what()), c.line.substr(2));
    EXPECT_TRUE(stop.consolelines().empty());
    EXPECT_TRUE(cc.console.str().empty());  // no dimension line before the stop
    // The scan itself logs only the note; the error line travels in the RunStop and is not yet in
    // the log when the stop is caught.
    EXPECT_EQ(cc.log.str(), c.note);
  }
}

// Records and lines just at their bounds pass.
TEST(DataFile, RecordsAndLinesAtTheirBoundsPass) {
  ScratchDir dir;
  // The four characters "1 2 " and the filler add up to exactly kMaxLineBytes, with the line end
  // not counted.
  const std::string line = "1 2 " + std::string(kMaxLineBytes - 4, 'x');  // the second number is followed by text
  writefile("data.dat", line + "\n3 4\n5 6\n");
  CapturedDiagnostics cc;
  EXPECT_EQ(scandata(cc.diag, "data.dat", 1, 1.0f, 1.0f, 3).n, 3);
}

// The largest and smallest values that can be analysed pass.
TEST(DataFile, ValuesAtTheRangeLimitsPass) {
  // Both limits are inclusive. Smallness is judged by the largest |x| of the series, so the zero
  // in the second input does no harm beside 1e-15.
  for (const char* content : {"1 1e15\n2 -1e15\n3 0\n", "1 1e-15\n2 -1e-15\n3 0\n"}) {
    SCOPED_TRACE(content);
    ScratchDir dir;
    writefile("data.dat", content);
    CapturedDiagnostics cc;
    EXPECT_EQ(plainscan(cc.diag, "data.dat").n, 3);
  }
}

TEST(DataFile, UnopenableOrUnreadableFile) {
  ScratchDir dir;
  // Linux lets a directory be opened for reading and fails only at the read, yet the line expected
  // for it is that of a file that cannot be opened.
  std::filesystem::create_directory("adir");
  const std::pair<const char*, const char*> names[] = {
      {"missing.dat", "  Error - Can't open missing.dat"},
      {"missing.dat      ", "  Error - Can't open missing.dat"},
      {"adir", "  Error - Can't open adir"},
      // Opens, but its first byte cannot be read: the system's reason, not
      // the stream library's words.
      {"/proc/self/mem", "  Error - Can't read /proc/self/mem: Input/output error"},
  };
  for (const auto& [name, line] : names) {
    SCOPED_TRACE(name);
    CapturedDiagnostics cc;
    const RunStop stop = expectstop([&] { plainscan(cc.diag, name); });
    EXPECT_EQ(stop.loglines(), std::vector<std::string>{line});
    EXPECT_EQ(std::string(stop.what()), std::string(line).substr(2));
    EXPECT_TRUE(cc.console.str().empty());
    EXPECT_TRUE(cc.log.str().empty());
  }
}

// The file is read once: the read takes what the scan held, so that a FIFO
// or a pipe, which cannot be read twice, serves as well as a file.
TEST(DataFile, ReadTakesTheScannedRecordsWithoutReadingTheFileAgain) {
  ScratchDir dir;
  writefile("data.dat", "1 2\n3 4\n5 6\n");
  CapturedDiagnostics cc;
  ScanResult r = plainscan(cc.diag, "data.dat");
  // With the file gone, a read that went back to it could not succeed.
  std::filesystem::remove("data.dat");
  Series s;
  s.t.assign(3, 0.0f);
  s.x.assign(3, 0.0f);
  readseries(r, s);
  EXPECT_EQ(s.t, (std::vector<float>{0, 2, 4}));
  EXPECT_EQ(s.x, (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(s.t0, 1.0);
  // Arrays of another length are a programming error.
  Series shorter;
  shorter.t.assign(2, 0.0f);
  shorter.x.assign(2, 0.0f);
  EXPECT_THROW(readseries(r, shorter), std::invalid_argument);
}

// Counting the lines after the end of the data stops after its byte bound,
// so that an endless input ends; lines of any length are counted.
TEST(RecordReader, CountsTheRestUpToItsBound) {
  struct Case {
    const char* label;
    std::string rest;
    std::size_t maxbytes;
    std::int64_t lines;
    bool complete;
  };
  // In the third case 6 bytes cover "abc", its line end and "de": the second line has begun, so it
  // counts, but the count is marked incomplete. In the first case the blank lines and the comment
  // are left out and the last line counts without a line end.
  const Case cases[] = {
      {"to the end", "a\n\n# c\n  \nb c\nd", 100, 3, true},
      {"a line longer than the line bound", std::string(kMaxLineBytes + 10, 'z') + "\ny\n", kMaxLineBytes * 2, 2,
       true},
      {"stopped inside the second line", "abc\ndefgh\nijk\n", 6, 2, false},
      {"stopped before anything", "abc\n", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The prefix gives one good record and one bad line, which brings the reader to the point
    // where the scan would count. The bad line itself is not part of the count, as the case with a
    // bound of 0 shows.
    std::istringstream in("1 2\nstop\n" + c.rest);
    RecordReader reader(in);
    ASSERT_TRUE(reader.skip_comments());
    double a = 0, b = 0;
    ASSERT_EQ(reader.read(a, b), RecordReader::Status::ok);
    ASSERT_EQ(reader.read(a, b), RecordReader::Status::bad);
    const RecordReader::Rest rest = reader.count_rest(c.maxbytes);
    EXPECT_EQ(rest.lines, c.lines);
    EXPECT_EQ(rest.complete, c.complete);
  }
}

TEST(ParseNumber, AcceptedNotations) {
  const std::pair<const char*, float> cases[] = {
      {"1", 1.0f},          {"-1.5", -1.5f},       {"+2", 2.0f},         {".5", 0.5f},
      {"5.", 5.0f},         {"0.1", 0.1f},         {"1e3", 1000.0f},     {"1E-3", 1.0e-3f},
      {"1.5d2", 150.0f},    {"1.5D-2", 1.5e-2f},   {"3.d0", 3.0f},       {"-.25E+1", -2.5f},
      {"1e-40", 1.0e-40f},  {"1e-50", 0.0f},       {"3.4028235e38", 3.4028235e38f},
      {"123456789", 123456789.0f},
  };
  for (const auto& [token, value] : cases) {
    SCOPED_TRACE(token);
    const std::optional<double> v = parse_number(token);
    ASSERT_TRUE(v.has_value());
    // The value is rounded to single precision before the comparison, so 1e-50, which a double
    // still holds, becomes 0. Comparing bits also tells 0 from -0, which == does not.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(*v)), std::bit_cast<std::uint32_t>(value));
  }
  // Read in double precision; what cannot be used is still read, so that
  // the scan can name it.
  EXPECT_EQ(parse_number("2450000.05").value(), 2450000.05);
  // Too large for a float but finite as a double, so it comes back unchanged; a number beyond the
  // double range gives an infinity, and one too small for it gives 0, instead of no value.
  EXPECT_EQ(parse_number("1e50").value(), 1e50);
  EXPECT_TRUE(std::isnan(parse_number("nan").value()));
  EXPECT_EQ(parse_number("-inf").value(), -INFINITY);
  EXPECT_EQ(parse_number("1e5000").value(), INFINITY);
  EXPECT_EQ(parse_number("-1D5000").value(), -INFINITY);
  EXPECT_EQ(parse_number("1e-5000").value(), 0.0);
  EXPECT_EQ(parse_number("0." + std::string(400, '0') + "1").value(), 0.0);
  // The value is 1e390, above the double range of about 1.8e308. The negative exponent alone must
  // not make it count as too small.
  EXPECT_EQ(parse_number("1" + std::string(400, '0') + "D-10").value(), INFINITY);
}

TEST(ParseNumber, RejectedTokens) {
  // Several of these begin like a number: "1e" lacks its exponent digits and "1.0x" has text
  // behind it, so the whole token must be used up. "0x10" is refused although strtod would read it
  // as 16, and "1,5" although files with semicolons may use decimal commas.
  for (const char* token : {"", "abc", "1.0x", "--1", "+-1", "+", "1e", "0x10", "1,5", "#1",
                            "2*1.0", "d5"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(parse_number(token).has_value());
  }
}

// Every float the free-format writer prints reads back as the same float,
// so the averaged series file reproduces the series exactly.
TEST(ParseNumber, ReadsBackEveryFreeFormatFloat) {
  // The seed is fixed and the standard defines this generator's output, so every run tests the
  // same floats.
  std::mt19937 gen(2024);
  int checked = 0;
  while (checked < 50000) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    // Random bits reach both signs, all exponents and the subnormal numbers. The cast is needed
    // because the generator's result type may be wider than 32 bits, and bit_cast demands equal
    // sizes. Infinities and NaNs are drawn again without being counted.
    if (!std::isfinite(v)) continue;
    ++checked;
    const std::string text = freereal(v);
    const std::optional<double> back = parse_number(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(*back)), std::bit_cast<std::uint32_t>(v)) << text;
  }
}

}  // namespace
}  // namespace vespra
