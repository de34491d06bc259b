// SPDX-License-Identifier: MIT
// Files as spreadsheets and editors write them, and the other slips a new
// user makes, through the real executable: each is either read as it was
// meant, or stops (or warns) with words that name the line and say what to
// do. None may end with exit status 0 and data other than the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/clirun.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra::test;

namespace {

constexpr std::size_t kRecords = 60;

// The lines of a data file: a comment line, then kRecords records of an
// uneven red-noise series (line k + 1 holds record k), the time and the
// value joined by `sep`.
std::vector<std::string> records(const std::string& sep, const char* tfmt = "%.4f", const char* xfmt = "%.5f") {
  const UnevenSeries s = uneven_ar1(kRecords, 2.0, 17, 10.0);
  std::vector<std::string> lines = {"# time value"};
  for (std::size_t i = 0; i < kRecords; ++i) {
    char t[32], x[32];
    std::snprintf(t, sizeof t, tfmt, s.t[i]);
    std::snprintf(x, sizeof x, xfmt, s.x[i]);
    lines.push_back(std::string(t) + sep + x);
  }
  return lines;
}

// The time on line `lineno` of the files above, as they write it.
std::string timeof(std::size_t lineno) {
  const std::string line = records(" ").at(lineno - 1);
  return line.substr(0, line.find(' '));
}

std::vector<std::string> with(std::vector<std::string> lines, std::size_t lineno, const std::string& text) {
  lines.at(lineno - 1) = text;
  return lines;
}

std::vector<std::string> each(std::vector<std::string> lines, const std::string& suffix) {
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i] += suffix;
  return lines;
}

std::string text(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string s;
  for (const auto& l : lines) s += l + eol;
  return s;
}

// Decimal points written as commas.
std::string commas(std::string s) {
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

const std::string kCfg = "&cfg fnin = 'data.dat', fnout = 'out.txt', nsim = 20, ofac = 1.0, n50 = 1, rhopre = 0.5 /\n";
const char* const kKept = "vespra: warnings written to vespra.log\n";

struct Row {
  const char* what;
  std::string data;
  int status;
  std::string err;      // all of standard error; "%TAU%" stands for the tau the log reports
  std::string logline;  // a whole line of the kept log ("..." at its end: its start); "" when no log may be kept
  std::string cfg = kCfg;
  std::vector<std::string> args = {"run.cfg"};
  bool quiet = false;  // stops before the dimension lines
};

// A stop through the one-line log diagnostic of the data reader.
Row stop(const char* what, std::string data, const std::string& e) {
  Row r{what, std::move(data), 1, e + "\n", "  " + e};
  r.quiet = true;
  return r;
}

// A warning or note: the run goes on, the log is kept.
Row warned(const char* what, std::string data, const std::string& w) {
  return {what, std::move(data), 0, w + "\n" + kKept, " " + w};
}

std::vector<Row> rows() {
  const auto csv = records(",");
  const auto blanks = records(" ");
  const std::string at5 = "Error - data.dat, line 5: ";
  std::vector<Row> r;

  // 1. Empty spreadsheet cells among the first two stop; one after them is
  // harmless.
  const std::string novalue = at5 + "field 2 (the value) is empty: a missing value? remove or fill it";
  const std::string notime = at5 + "field 1 (the time) is empty: a missing value? remove or fill it";
  r.push_back(stop("1 t,,x", text(with(csv, 5, timeof(5) + ",,1010")), novalue));
  r.push_back(stop("1 t , , x with blanks around", text(with(csv, 5, "  " + timeof(5) + " , ,\t1010 ")), novalue));
  r.push_back(stop("1 ,x", text(with(csv, 5, ",0.25")), notime));
  r.push_back(stop("1 ' , x' in a blank-separated file", text(with(blanks, 5, " , 0.25")), notime));
  r.push_back(stop("1 t, at the end of a CRLF line", text(with(csv, 5, timeof(5) + ","), "\r\n"), novalue));
  r.push_back(stop("1 t,,x,y", text(with(each(csv, ",7"), 5, timeof(5) + ",,1010,7")), novalue));
  r.push_back({"1 t,x, is harmless", text(each(csv, ","), "\r\n"), 0, "", ""});
  r.push_back(warned("1 t,x,,z reads t and x", text(each(csv, ",,3")),
                     "Note - 60 lines of data.dat hold 3 numbers; the first two numbers of a line are used as time and "
                     "value"));
  r.push_back({"1 a row of empty cells is a blank line", text(with(csv, 5, ",,")), 0, "", ""});

  // 2. Decimal commas in blank- or tab-separated words stop; plain
  // comma-separated numbers stay two numbers.
  const std::string at2 = "Error - data.dat, line 2: ";
  {
    const auto first = blanks.at(1);
    const std::string t = commas(first.substr(0, first.find(' '))), x = commas(first.substr(first.find(' ') + 1));
    r.push_back(stop("2 decimal commas and blanks", commas(text(blanks)),
                     at2 + t + " has a decimal comma: write numbers with a decimal point (" + timeof(2) + ")"));
    r.push_back(stop("2 decimal commas and tabs", commas(text(records("\t"))),
                     at2 + t + " has a decimal comma: write numbers with a decimal point (" + timeof(2) + ")"));
    r.push_back(stop("2 whole times, decimal-comma values", commas(text(records("\t", "%.0f"))),
                     at2 + x + " has a decimal comma: write numbers with a decimal point (" + x.substr(0, x.find(',')) +
                         "." + x.substr(x.find(',') + 1) + ")"));
  }
  r.push_back({"2 1,2 is a record of two numbers", text(records(",", "%.0f", "%.0f")), 0, "", ""});
  r.push_back({"2 '1, 2' is a record of two numbers", text(records(", ", "%.0f", "%.0f")), 0, "", ""});

  // 3. Data that resume after a line that is not a record stop; a "#" line
  // or trailing text still end the data with a note.
  for (const char* gap : {"NA", "n/a", "-", "no sample", "NA NA"})
    r.push_back(stop("3 data resume after a gap", text(with(blanks, 30, gap)),
                     "Error - data.dat, line 30: \"" + std::string(gap) +
                         "\" is not a record of two numbers, and 31 data lines follow it: a missing value? remove or "
                         "fill it"));
  r.push_back(stop("3 a value of NA in a CSV file", text(with(csv, 30, timeof(30) + ",NA")),
                   "Error - data.dat, line 30: \"" + timeof(30) +
                       ",NA\" is not a record of two numbers, and 31 data lines follow it: a missing value? remove or "
                       "fill it"));
  r.push_back(stop("3 a gap in a CRLF file", text(with(csv, 30, "NA"), "\r\n"),
                   "Error - data.dat, line 30: \"NA\" is not a record of two numbers, and 31 data lines follow it: a "
                   "missing value? remove or fill it"));
  r.push_back(stop("3 one record after the gap", text(with(blanks, 60, "-")),
                   "Error - data.dat, line 60: \"-\" is not a record of two numbers, and 1 data line follows it: a "
                   "missing value? remove or fill it"));
  r.push_back(warned("3 a # line still ends the data", text(with(blanks, 41, "# second core")),
                     "Note - the data of data.dat end at line 41 (not a record of two numbers); 20 non-comment lines "
                     "after it were not read"));
  {
    auto tail = blanks;
    tail.insert(tail.end(), {"Total", "", "sampled by A. N. Other"});
    r.push_back(warned("3 trailing text stays a note", text(tail),
                       "Note - the data of data.dat end at line 62 (not a record of two numbers); 1 non-comment lines "
                       "after it were not read"));
  }

  // 4. Extra columns are left unread and said once.
  r.push_back(warned("4 three columns", text(each(blanks, " 1010")),
                     "Note - 60 lines of data.dat hold 3 numbers; the first two numbers of a line are used as time and "
                     "value"));
  {
    auto mixed = each(csv, ",1,2");
    mixed[1] += ",3";
    mixed[2] = blanks[2];
    r.push_back(warned("4 three, four and five numbers", text(mixed),
                       "Note - 58 lines of data.dat hold 4 numbers and 1 holds 5 numbers; the first two numbers of a "
                       "line are used as time and value"));
  }

  // 5. Clear words for the rest.
  const std::pair<const char*, const char*> headers[] = {
      {"age,d18O", "age,d18O"}, {"age\td18O (permil)", "age\\x09d18O (permil)"}, {"Depth (m), Age (ka)", "Depth (m), Age (ka)"}};
  for (const auto& [header, shown] : headers)
    for (const std::string& data : {text(with(blanks, 1, header)), text(with(csv, 1, header), "\r\n")})
      r.push_back(stop("5 a header line without #", data,
                       "Error - data.dat, line 1: \"" + std::string(shown) +
                           "\" is text, not a record of two numbers: mark header lines with # at the start of the "
                           "line"));
  {
    auto split = blanks;
    const std::string line11 = split[10];
    split[10] = line11.substr(0, line11.find(' '));
    split.insert(split.begin() + 11, line11.substr(line11.find(' ') + 1));
    r.push_back(warned("5 a record over two lines", text(split),
                       "Warning - 1 record of data.dat spans two lines (one number on a line): line 11 took its value, " +
                           line11.substr(line11.find(' ') + 1) + ", from line 12"));
  }
  r.push_back({"5 a decimal comma in the configuration", text(blanks), 1,
               "Error in config file \"run.cfg\", line 2: ofac = 4,0 has a decimal comma: write 4.0 with a decimal "
               "point\n",
               " Error in config file \"run.cfg\", line 2: ofac = 4,0 has a decimal comma: write 4.0 with a decimal "
               "point",
               "&cfg fnin = 'data.dat', fnout = 'out.txt', nsim = 20,\n ofac = 4,0, n50 = 1, rhopre = 0.5 /\n"});
  r.push_back({"5 a configuration file that cannot be opened", text(blanks), 1,
               "Error - Can't open config file absent.cfg: No such file or directory\n",
               "", kCfg, {"absent.cfg"}});  // no log: the run never began
  r.push_back({"5 a directory as configuration file", text(blanks), 1,
               "Error - Can't open config file adir: Is a directory\n", "", kCfg,
               {"adir"}});
  r.push_back({"5 a configuration file that cannot be read", text(blanks), 1,
               "Error - Can't read config file /proc/self/mem: Input/output error\n", "", kCfg,
               {"/proc/self/mem"}});
  {
    Row unreadable = stop("5 a data file that cannot be read", text(blanks),
                          "Error - Can't read /proc/self/mem: Input/output error");
    unreadable.cfg = "&cfg fnin = '/proc/self/mem', fnout = 'out.txt', nsim = 20, ofac = 1.0, n50 = 1 /\n";
    r.push_back(unreadable);
  }
  r.push_back({"5 no argument", text(blanks), 1,
               "Error - pass config file via command line! (usage: vespra CONFIG_FILE; vespra --help for more)\n",
               "", kCfg, {}});
  {
    // Whole times, so that the time named is the file's exactly.
    auto desc = records(" ", "%.0f");
    std::swap(desc[20], desc[21]);
    const std::string before = desc[20].substr(0, desc[20].find(' '));
    r.push_back({"5 a descending time axis", text(desc), 1,
                 "Error - descending time axis (1 drop, the first after t = " + before +
                     ".0000000): sort the records by time\n",
                 " Descending time axis at t = ..."});
  }

  // 6. Tab- and semicolon-separated files, quoted numbers and carriage
  // returns alone, as spreadsheets and old editors write them.
  {
    const auto tabs = records("\t");
    const auto tsv = each(tabs, "\t0.05");
    r.push_back(stop("6 t<tab><tab>e, an empty value cell", text(with(tsv, 5, timeof(5) + "\t\t0.05")), novalue));
    r.push_back(stop("6 <tab>x, an empty time cell", text(with(tabs, 5, "\t0.25"), "\r\n"), notime));
    r.push_back(stop("6 t<tab> at the end of the line", text(with(tabs, 5, timeof(5) + "\t")), novalue));
    r.push_back({"6 t<tab>x<tab><tab> is harmless", text(each(tabs, "\t\t"), "\r\n"), 0, "", ""});
    r.push_back({"6 blanks and a tab between the numbers", text(records(" \t")), 0, "", ""});
    const auto semis = records(";");
    r.push_back({"6 t;x with decimal points", text(semis), 0, "", ""});
    r.push_back({"6 t;x with decimal commas", commas(text(semis, "\r\n")), 0, "", ""});
    r.push_back({"6 quoted numbers", text(records("\",\"", "\"%.4f", "%.5f\"")), 0, "", ""});
    r.push_back({"6 quoted decimal commas between semicolons", commas(text(records("\";\"", "\"%.4f", "%.5f\""))), 0,
                 "", ""});
    r.push_back(stop("6 t; with decimal commas", commas(text(with(semis, 5, timeof(5) + ";"))),
                     novalue));
    r.push_back(stop("6 a semicolon header without #", commas(text(with(semis, 1, "age;d18O"))),
                     "Error - data.dat, line 1: \"age;d18O\" is text, not a record of two numbers: mark header lines "
                     "with # at the start of the line"));
    // 1.234 may be 1234 with a thousands separator.
    r.push_back(stop("6 a decimal point among decimal commas",
                     text(with(splitlines(commas(text(semis))), 5,
                               commas(timeof(5)) + ";1.234")),
                     at5 + "1.234 has a decimal point, but " + commas(timeof(2)) +
                         " (line 2) has a decimal comma: write every number with the same decimal mark and no "
                         "thousands separator"));
    r.push_back({"6 carriage returns alone", text(blanks, "\r"), 0, "", ""});
    r.push_back(stop("6 carriage returns alone and a gap", text(with(blanks, 30, "NA"), "\r"),
                     "Error - data.dat, line 30: \"NA\" is not a record of two numbers, and 31 data lines follow it: a "
                     "missing value? remove or fill it"));
  }

  // 7. The white-noise fallback is said on standard error.
  {
    r.push_back({"7 negative tau forced to zero", negative_tau_datafile(), 0,
                 "Warning - the estimated persistence time was negative (tau = %TAU%) and is set to 0: the red-noise "
                 "model is white noise, and the false-alarm levels at low frequencies are not meaningful\n" +
                     std::string(kKept),
                 "          Negative tau is forced to zero.",
                 "&cfg fnin = 'data.dat', fnout = 'out.txt', nsim = 5, ofac = 1.0, n50 = 1 /\n"});
  }
  return r;
}

// The tau of the log line " Warning: GETTAU returned tau = X".
std::string loggedtau(const std::string& log) {
  const std::string key = "GETTAU returned tau = ";
  const auto p = log.find(key);
  if (p == std::string::npos) return "?";
  return log.substr(p + key.size(), log.find('\n', p) - p - key.size());
}

}  // namespace

TEST(Misreads, EachFileIsReadAsMeantOrStopsNamingItsLine) {
  for (Row& row : rows()) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    writefile("run.cfg", row.cfg);
    writefile("data.dat", row.data);
    fs::create_directory("adir");
    const CliRun r = runcli(row.args);
    EXPECT_EQ(r.status, row.status) << r.err << r.log;
    if (const auto p = row.err.find("%TAU%"); p != std::string::npos) row.err.replace(p, 5, loggedtau(r.log));
    EXPECT_EQ(r.err, row.err);
    if (row.logline.empty()) {
      EXPECT_FALSE(r.logkept) << r.log;
    } else {
      const bool prefix = row.logline.ends_with("...");
      const std::string want = prefix ? row.logline.substr(0, row.logline.size() - 3) : row.logline;
      const auto lines = splitlines(r.log);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& l) { return prefix ? l.starts_with(want) : l == want; }))
          << r.log;
    }
    if (row.status != 0) {
      // Every stop comes before any work.
      EXPECT_EQ(r.out.find("ISim"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists("out.txt"));
      if (row.quiet) {
        EXPECT_EQ(r.out, "");
      }
    } else {
      EXPECT_TRUE(fs::exists("out.txt"));
    }
  }
}
