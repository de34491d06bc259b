// SPDX-License-Identifier: MIT
// The real executable among files that are not its own: devices, FIFOs,
// links, read-only files, its own outputs given as inputs, a second run,
// endless inputs, file-size and memory limits, signals and a closed console.
// Each case sets up a directory, runs a shell command, and checks the exit
// status, one line of standard error, and afterwards every entry of the
// directory, byte for byte where the file is not the run's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/programrun.h"
#include "driver/runfiles.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra::test;

namespace {

// What an entry of the directory is, or has to be. setup() can make file, link, fifo, dir and the
// two devices. anyfile, result and tail describe what a run leaves behind, so they belong in the
// `after` list alone, and setup() fails the test when it meets one of them. check() handles all
// the kinds.
enum class Kind { file, anyfile, result, tail, link, fifo, dir, nulldev, fulldev };

// One name in the working directory, used both to create it and to check it afterwards. Paths are
// relative to that directory. For a tail entry `content` is the text that must come before the
// result; the kinds that compare no content leave it empty.
struct Entry {
  std::string path;
  Kind kind;
  std::string content;  // file: exact content; link: target
  unsigned mode = 0;    // permission bits to set up / expect; 0: not checked
};

// These small makers keep the table of cases readable and fix which fields a kind uses. A file
// given with a mode is created with exactly those bits and, in an `after` list, must still have
// them; without one the mode is neither set nor compared.
Entry file(std::string p, std::string c, unsigned mode = 0) { return {std::move(p), Kind::file, std::move(c), mode}; }
Entry anyfile(std::string p) { return {std::move(p), Kind::anyfile, {}}; }
Entry result(std::string p, unsigned mode = 0) { return {std::move(p), Kind::result, {}, mode}; }
// A file that begins with `before` and holds a whole result after it.
Entry resulttail(std::string p, std::string before) { return {std::move(p), Kind::tail, std::move(before)}; }
Entry link(std::string p, std::string to) { return {std::move(p), Kind::link, std::move(to)}; }
Entry fifo(std::string p) { return {std::move(p), Kind::fifo, {}}; }
Entry dir(std::string p, unsigned mode = 0) { return {std::move(p), Kind::dir, {}, mode}; }
Entry nulldev(std::string p) { return {std::move(p), Kind::nulldev, {}}; }
Entry fulldev(std::string p) { return {std::move(p), Kind::fulldev, {}}; }

enum class Needs { nothing, root, unprivileged, nosanitizer, mount, trace };

// One row of the table: the directory before the run, the command, and all that may be seen of it
// afterwards. `after` has to be complete, since an entry that it does not name fails the case just
// as a missing one does.
struct Case {
  const char* what;
  std::vector<Entry> setup;
  std::string command;  // bash; $V is the executable
  // The commands end with `exit $st` or with the run as their last step, so that bash hands the
  // status on. A run ended by SIGTERM, signal 15, is therefore expected as 143.
  int status;           // exit status, 128 + signal when killed
  // Exactly once means that a message printed twice fails too. The text may be a part of a line,
  // which leaves out figures that depend on the machine, such as the number of threads that were
  // started.
  std::string err;      // a text standard error holds exactly once ("" : standard error is empty)
  // Checked in one direction: true demands an empty standard output, while false demands nothing,
  // so a case that does print needs no list of its console lines.
  bool quiet;           // nothing on standard output: refused before any work
  std::vector<Entry> after;  // every entry of the directory afterwards
  Needs needs = Needs::nothing;
};

std::string cfg(const std::string& fnin, const std::string& fnout, const std::string& extra = "") {
  return "&cfg\n fnin = '" + fnin + "', fnout = '" + fnout + "',\n nsim = 20, ofac = 2.0, n50 = 2, iwin = 1" + extra +
         "\n/\n";
}

// `text` with its first `from` replaced by `to`.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  // `from` has to occur in `text`: otherwise find gives npos and replace throws std::out_of_range.
  // A change to the settings written by cfg() that an edit relies on therefore stops the test
  // loudly instead of running the case with the unedited text.
  return text.replace(text.find(from), from.size(), to);
}

const std::string kData = ar1datafile(60, 3.0, 7);

// The same series with every fifth time repeated: averaged on the way in.
std::string withduplicates() {
  // Comment lines are passed through and not counted. After each fifth record its time, the text
  // up to the first blank, is written again with the value 0.5. The 60 records of kData thus gain
  // 12, and the repeat directly follows its original, so the times never fall.
  std::string out;
  int line = 0;
  for (const std::string& l : splitlines(kData)) {
    out += l + "\n";
    if (l[0] != '#' && ++line % 5 == 0) out += l.substr(0, l.find(' ')) + " 0.5\n";
  }
  return out;
}
// Has to stay below kData: objects of one source file are initialised in the order of their
// definitions, and withduplicates() reads kData while this one is being built.
const std::string kDupData = withduplicates();

// Forty falling times: the log holds forty lines and is kept.
std::string descending() {
  // Counts from 40 down to 0, which is 41 records and so 40 steps, each of them a drop. That is
  // the figure in the expected message, "40 drops, the first after t = 40.0000000".
  std::string out;
  for (int i = 40; i >= 0; --i) out += std::to_string(i) + " 1.0\n";
  return out;
}
const std::string kDescData = descending();
// The exact log for kDescData. Each of its 40 lines is 42 bytes long, 1680 bytes together. That is
// more than the 1024 bytes bash allows under `ulimit -f 1`, and the case with a log beyond the
// file-size limit depends on it.
std::string desclog() {
  std::string out;
  // Stops at 1, not at 0: a drop is reported by the time before it, and nothing follows the last
  // record.
  for (int i = 40; i >= 1; --i) {
    char buf[64];
    // The log writes times with a mantissa below one and six digits, so the exponent changes at
    // ten: 40 becomes 0.400000E+02 and 9 becomes 0.900000E+01. The two formats pad with four and
    // five zeros to keep the six digits.
    if (i >= 10)
      std::snprintf(buf, sizeof buf, " Descending time axis at t = 0.%02d0000E+02\n", i);
    else
      std::snprintf(buf, sizeof buf, " Descending time axis at t = 0.%d00000E+01\n", i);
    out += buf;
  }
  return out;
}

// Sixty points 1e-40 apart: the mean spacing is subnormal in single precision.
std::string tinyspacing() {
  // The values i * 7 % 13 run through 0, 7, 1, 8 and so on and take all of 0 to 12. The series is
  // thus neither constant nor a straight line, and the run gets as far as the frequency grid
  // instead of stopping at its variance.
  std::string out;
  for (int i = 0; i < 60; ++i) out += std::to_string(i) + "e-40 " + std::to_string(i * 7 % 13) + "\n";
  return out;
}
// Its largest time is 5.9e-39, still below the smallest normal single-precision number of about
// 1.18e-38. With such a spacing the grid size is expected to end at 2147483647, the same figure
// that a huge ofac gives.
const std::string kTinyData = tinyspacing();

// Stands in for a result of a former run. A run that fails must leave it byte for byte, while a
// run that succeeds replaces it with a whole result, so the two outcomes cannot be confused.
const std::string kOld = "an earlier result\n";
// The content of the file behind a link placed on one of the run's fixed names. If the run wrote
// through the link, this text would be gone and the check of `victim` would fail.
const std::string kPrecious = "not the run's own\n";

// Waits until the run's log temporary exists, then sends the signal.
std::string killmidrun(const char* sig) {
  // `set -m` turns on job control. Without it bash starts background commands with SIGINT ignored,
  // and the SIGINT case would not test the run's own handling. The loop waits at most 500 times
  // 0.02 s, about ten seconds. Bash's notice of the killed job is sent to /dev/null, while the
  // run's own standard error is kept in ../run.err, outside the checked directory, and shown at
  // the end, so the empty error text of these cases really speaks for the run.
  return std::string("set -m; \"$V\" run.cfg > /dev/null 2> ../run.err & pid=$!\n"
                     "for i in $(seq 500); do ls -A | grep -q '^\\.vespra\\.log\\..*\\.tmp$' && break; sleep 0.02; done\n"
                     "kill -") +
         sig + " $pid; { wait $pid; } 2> /dev/null; st=$?; cat ../run.err >&2; exit $st";
}

std::vector<Case> cases() {
  const std::string ok = cfg("d.dat", "r.out");
  const std::string longrun = edit(ok, "nsim = 20", "nsim = 2000000");
  const std::string printing = edit(ok, "nsim = 20", "nsim = 40000");
  const std::string fine = edit(ok, "ofac = 2.0", "ofac = 1e30");
  const std::string huge = edit(cfg("d.dat", "r.out", ", mctest = T"), "nsim = 20", "nsim = 2000000");
  return {
      // Result names that exist and are not regular files.
      {"a device as result is written through", {file("d.dat", kData), file("run.cfg", cfg("d.dat", "null")), nulldev("null")},
       "\"$V\" run.cfg", 0, "", false, {file("d.dat", kData), file("run.cfg", cfg("d.dat", "null")), nulldev("null")},
       Needs::root},
      {"a full device as result reports the failed write", {file("d.dat", kData), file("run.cfg", cfg("d.dat", "full")), fulldev("full")},
       "\"$V\" run.cfg", 1, "Error - Can't write full: No space left on device", false,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "full")), fulldev("full"),
        file("vespra.log", "  Error - Can't write full: No space left on device\n")},
       Needs::root},
      {"a FIFO as result is written through", {file("d.dat", kData), file("run.cfg", cfg("d.dat", "out.fifo")), fifo("out.fifo")},
       "timeout 20 cat out.fifo > got & timeout 60 \"$V\" run.cfg; st=$?; wait; exit $st", 0, "", false,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "out.fifo")), fifo("out.fifo"), result("got")}},
      {"a symlink as result: the target is replaced, the link stays",
       {file("d.dat", kData), file("run.cfg", ok), dir("sub"), file("sub/real.out", kOld, 0640), link("r.out", "sub/real.out")},
       "\"$V\" run.cfg", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), dir("sub"), result("sub/real.out", 0640), link("r.out", "sub/real.out")}},
      {"a dangling symlink as result: the target is created",
       {file("d.dat", kData), file("run.cfg", ok), dir("sub"), link("r.out", "sub/new.out")},
       "\"$V\" run.cfg", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), dir("sub"), result("sub/new.out"), link("r.out", "sub/new.out")}},
      {"a loop of links as result is refused before any work",
       {file("d.dat", kData), file("run.cfg", ok), link("r.out", "r.out")},
       "\"$V\" run.cfg", 1, "Error - Can't create r.out", true,
       {file("d.dat", kData), file("run.cfg", ok), link("r.out", "r.out"), file("vespra.log", "  Error - Can't create r.out\n")}},
      {"a directory as result is refused before any work", {file("d.dat", kData), file("run.cfg", ok), dir("r.out")},
       "\"$V\" run.cfg", 1, "Error - Can't create r.out", true,
       {file("d.dat", kData), file("run.cfg", ok), dir("r.out"), file("vespra.log", "  Error - Can't create r.out\n")}},

      // Permission bits.
      {"a replaced result keeps its mode", {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld, 0600)},
       "\"$V\" run.cfg", 0, "", false, {file("d.dat", kData), file("run.cfg", ok), result("r.out", 0600)}},
      {"a read-only result is refused before any work", {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld, 0444)},
       "\"$V\" run.cfg", 1, "Error - Can't create r.out", true,
       {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld, 0444), file("vespra.log", "  Error - Can't create r.out\n")},
       Needs::unprivileged},
      {"a result in a read-only directory is refused before any work",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "ro/r.out")), dir("ro", 0555)},
       "\"$V\" run.cfg", 1, "Error - Can't create ro/r.out", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "ro/r.out")), dir("ro", 0555),
        file("vespra.log", "  Error - Can't create ro/r.out\n")},
       Needs::unprivileged},

      // Links on the run's fixed names are never followed.
      {"a symlink at vespra.log: a kept log replaces the link, not its target",
       {file("d.dat", kDescData), file("run.cfg", ok), file("victim", kPrecious), link("vespra.log", "victim")},
       "\"$V\" run.cfg", 1, "Error - descending time axis (40 drops, the first after t = 40.0000000)", false,
       {file("d.dat", kDescData), file("run.cfg", ok), file("victim", kPrecious), file("vespra.log", desclog())}},
      {"a symlink at vespra.log: a clean run removes the link, not its target",
       {file("d.dat", kData), file("run.cfg", ok), file("victim", kPrecious), link("vespra.log", "victim")},
       "\"$V\" run.cfg", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), file("victim", kPrecious), result("r.out")}},
      {"a symlink at TimeSeries.avg is replaced, not followed",
       {file("d.dat", kDupData), file("run.cfg", ok), file("victim", kPrecious), link("TimeSeries.avg", "victim")},
       "\"$V\" run.cfg", 0, "", false,
       {file("d.dat", kDupData), file("run.cfg", ok), file("victim", kPrecious), anyfile("TimeSeries.avg"), result("r.out")}},
      {"a symlink at TimeSeries.avg.tmp is left alone",
       {file("d.dat", kDupData), file("run.cfg", ok), file("victim", kPrecious), link("TimeSeries.avg.tmp", "victim")},
       "\"$V\" run.cfg", 0, "", false,
       {file("d.dat", kDupData), file("run.cfg", ok), file("victim", kPrecious), link("TimeSeries.avg.tmp", "victim"),
        anyfile("TimeSeries.avg"), result("r.out")}},

      // The run's own outputs given as inputs.
      {"fnin = vespra.log is refused and the file kept",
       {file("run.cfg", cfg("vespra.log", "r.out")), file("vespra.log", kData)}, "\"$V\" run.cfg", 1,
       "Error in configuration: fnin = \"vespra.log\" (names the log file \"vespra.log\", which the run writes)", true,
       {file("run.cfg", cfg("vespra.log", "r.out")), file("vespra.log", kData)}},
      {"fnin = TimeSeries.avg is refused and the file kept",
       {file("run.cfg", cfg("TimeSeries.avg", "r.out")), file("TimeSeries.avg", kDupData)}, "\"$V\" run.cfg", 1,
       "Error in configuration: fnin = \"TimeSeries.avg\" (names the averaged series file \"TimeSeries.avg\", which the "
       "run writes)",
       true,
       {file("run.cfg", cfg("TimeSeries.avg", "r.out")), file("TimeSeries.avg", kDupData),
        file("vespra.log",
             " Error in configuration: fnin = \"TimeSeries.avg\" (names the averaged series file \"TimeSeries.avg\", "
             "which the run writes)\n")}},
      {"fnin = TimeSeries.avg.tmp is read and left alone",
       {file("TimeSeries.avg.tmp", kDupData), file("run.cfg", cfg("TimeSeries.avg.tmp", "r.out"))}, "\"$V\" run.cfg", 0,
       "", false,
       {file("TimeSeries.avg.tmp", kDupData), file("run.cfg", cfg("TimeSeries.avg.tmp", "r.out")),
        anyfile("TimeSeries.avg"), result("r.out")}},
      {"the config file vespra.log is refused and kept", {file("d.dat", kData), file("vespra.log", ok)},
       "\"$V\" vespra.log", 1,
       "Error - the config file \"vespra.log\" is the log file \"vespra.log\", which the run writes", true,
       {file("d.dat", kData), file("vespra.log", ok)}},
      {"the config file as fnout is refused and kept", {file("d.dat", kData), file("run.cfg", cfg("d.dat", "run.cfg"))},
       "\"$V\" run.cfg", 1,
       "Error - the config file \"run.cfg\" is the result file \"run.cfg\", which the run writes", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "run.cfg")),
        file("vespra.log",
             "  Error - the config file \"run.cfg\" is the result file \"run.cfg\", which the run writes\n")}},

      // The run's own files by other spellings, existing or not.
      {"fnout through a link to the directory is the log",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "d/vespra.log")), link("d", ".")}, "\"$V\" run.cfg", 1,
       "Error in configuration: fnout = \"d/vespra.log\" (names the log file \"vespra.log\")", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "d/vespra.log")), link("d", "."),
        file("vespra.log", " Error in configuration: fnout = \"d/vespra.log\" (names the log file \"vespra.log\")\n")}},
      {"fnout as a dangling link to the averaged series file",
       {file("d.dat", kDupData), file("run.cfg", cfg("d.dat", "lnk")), link("lnk", "TimeSeries.avg")}, "\"$V\" run.cfg",
       1, "Error in configuration: fnout = \"lnk\" (names the averaged series file \"TimeSeries.avg\")", true,
       {file("d.dat", kDupData), file("run.cfg", cfg("d.dat", "lnk")), link("lnk", "TimeSeries.avg"),
        file("vespra.log",
             " Error in configuration: fnout = \"lnk\" (names the averaged series file \"TimeSeries.avg\")\n")}},
      {"fnout in a bind mount of the directory is the log", {file("d.dat", kData), dir("b")},
       "unshare -m bash -c 'mount --bind . b && printf \"%s\" \"$(cat ../ok.cfg)\" | sed s#r.out#b/vespra.log# > "
       "run.cfg && \"$V\" run.cfg; st=$?; rm run.cfg; exit $st'",
       1, "Error in configuration: fnout = \"b/vespra.log\" (names the log file \"vespra.log\")", true,
       {file("d.dat", kData), dir("b"),
        file("vespra.log", " Error in configuration: fnout = \"b/vespra.log\" (names the log file \"vespra.log\")\n")},
       Needs::mount},

      // Standard streams: as a result they are written in place, and closed
      // ones are no place for the run's files.
      {"/dev/stdout appending to a file gets the result after the console lines",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout")), file("hist.txt", kPrecious)},
       "\"$V\" run.cfg >> hist.txt", 0, "", false,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout")), resulttail("hist.txt", kPrecious + "    N = 60\n")}},
      {"/dev/stdout on a pipe is written in place", {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout"))},
       "\"$V\" run.cfg | cat > got; exit ${PIPESTATUS[0]}", 0, "", false,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout")), resulttail("got", "    N = 60\n")}},
      // The note of the early end goes to standard error and the log.
      {"closed standard descriptors keep the run's files apart",
       {file("d.dat", kData + "end of data\n"), file("run.cfg", ok)}, "\"$V\" run.cfg <&- >&- 2>&-", 0, "", false,
       {file("d.dat", kData + "end of data\n"), file("run.cfg", ok),
        file("vespra.log", " Note - the data of d.dat end at line 62 (not a record of two numbers); 0 non-comment lines "
                           "after it were not read\n"),
        result("r.out")}},
      // A closed standard descriptor is /dev/null to the run: a result
      // there, by any name, would be lost while the run says it succeeded.
      {"/dev/stdout with standard output closed is refused",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout"))}, "\"$V\" run.cfg >&-", 1,
       "Error in configuration: fnout = \"/dev/stdout\" (leads to standard output, which was closed when the program "
       "started: the result would be lost)",
       true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "/dev/stdout")),
        file("vespra.log", " Error in configuration: fnout = \"/dev/stdout\" (leads to standard output, which was "
                           "closed when the program started: the result would be lost)\n")}},
      {"a link to /proc/self/fd/2 with standard error closed is refused",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "err.link")), link("err.link", "/proc/self/fd/2")},
       "\"$V\" run.cfg 2>&-", 1, "", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "err.link")), link("err.link", "/proc/self/fd/2"),
        file("vespra.log", " Error in configuration: fnout = \"err.link\" (leads to standard error, which was "
                           "closed when the program started: the result would be lost)\n")}},

      // Threads whose stacks an address-space limit cannot hold.
      {"threads beyond the memory limit: the run goes on fewer", {file("d.dat", kData), file("run.cfg", ok)},
       "ulimit -v 200000; VESPRA_THREADS=1024 timeout -s KILL 60 \"$V\" run.cfg", 0,
       "vespra: the memory limit holds the run on ", false,
       {file("d.dat", kData), file("run.cfg", ok), result("r.out")}, Needs::nosanitizer},

      // User text reaches the terminal and the log escaped.
      {"control bytes of an unknown key are escaped",
       {file("d.dat", kData), file("run.cfg", edit(ok, "iwin = 1", std::string("\x1b[2J\x1b]0;x\a\0y = 1", 13)))},
       "\"$V\" run.cfg", 1, "unknown key \"\\x1b[2J\\x1b]0;x\\x07\\x00y\"\n", true,
       {file("d.dat", kData), file("run.cfg", edit(ok, "iwin = 1", std::string("\x1b[2J\x1b]0;x\a\0y = 1", 13))),
        file("vespra.log",
             " Error in config file \"run.cfg\", line 3: unknown key \"\\x1b[2J\\x1b]0;x\\x07\\x00y\"\n")}},

      // Temporaries of runs that died are removed by the next run, here and
      // beside its result; one that a living writer holds, one so young
      // that its writer may not have locked it yet, and any of a name the
      // run does not write stay.
      {"stale temporaries are removed, a locked, a fresh and a foreign one kept",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "out/r.out")), dir("out"),
        file("out/.r.out.0123abcd.tmp", "partial"), file(".vespra.log.89abcdef.tmp", ""),
        file(".TimeSeries.avg.0000abcd.tmp", ""), file(".vespra.log.22222222.tmp", ""),
        file(".vespra.log.11111111.tmp", ""), file(".thesis.tex.0badf00d.tmp", kPrecious),
        file("out/.thesis.tex.0badf00d.tmp", kPrecious), file(".r.out.0123abcd.tmp", kPrecious)},
       "touch -d '-1 hour' out/.r.out.0123abcd.tmp .vespra.log.89abcdef.tmp .TimeSeries.avg.0000abcd.tmp "
       ".vespra.log.22222222.tmp .thesis.tex.0badf00d.tmp out/.thesis.tex.0badf00d.tmp .r.out.0123abcd.tmp && "
       "flock .vespra.log.22222222.tmp \"$V\" run.cfg",
       0, "vespra: removed 2 stale temporary files left by interrupted runs", false,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "out/r.out")), dir("out"), result("out/r.out"),
        file(".vespra.log.22222222.tmp", ""), file(".vespra.log.11111111.tmp", ""),
        file(".thesis.tex.0badf00d.tmp", kPrecious), file("out/.thesis.tex.0badf00d.tmp", kPrecious),
        file(".r.out.0123abcd.tmp", kPrecious)}},
      {"SIGUSR1 removes the temporaries", {file("d.dat", kData), file("run.cfg", longrun)}, killmidrun("USR1"),
       128 + 10, "", false, {file("d.dat", kData), file("run.cfg", longrun)}},
      {"the CPU-time limit removes the temporaries", {file("d.dat", kData), file("run.cfg", longrun)},
       "ulimit -S -t 1; \"$V\" run.cfg > /dev/null & { wait $!; } 2> /dev/null", 128 + 24, "", false, {file("d.dat", kData), file("run.cfg", longrun)}},

      // Another user's link in a sticky world-writable directory is not
      // followed, also by root.
      {"a foreign link in a sticky directory is not followed",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "tmp/r.out")), file("victim", kPrecious), dir("tmp", 01777)},
       "ln -s ../victim tmp/r.out && chown -h 65534:65534 tmp/r.out && \"$V\" run.cfg", 1,
       "Error - Can't create tmp/r.out", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", "tmp/r.out")), file("victim", kPrecious), dir("tmp", 01777),
        link("tmp/r.out", "../victim"), file("vespra.log", "  Error - Can't create tmp/r.out\n")},
       Needs::root},

      // A second run in the directory waits and says so once. The holder,
      // a run that would go on for hours, is ended once the second has said
      // that it waits (its standard error is ../err.txt; after 30 s at most,
      // so that a run that never says it fails instead of hanging): no
      // timing decides the outcome.
      {"a run waits for another run", {file("d.dat", kData), file("long.cfg", longrun), file("run.cfg", ok)},
       "\"$V\" long.cfg > /dev/null 2>&1 & first=$!\n"
       "for i in $(seq 1500); do ls -A | grep -q '^\\.vespra\\.log\\..*\\.tmp$' && break; sleep 0.02; done\n"
       "{ for i in $(seq 3000); do grep -q waiting ../err.txt && break; sleep 0.01; done; kill -TERM $first; } &\n"
       "\"$V\" run.cfg; st=$?; wait; exit $st",
       0, "vespra: another run is using this directory; waiting for it to finish", false,
       {file("d.dat", kData), file("long.cfg", longrun), file("run.cfg", ok), result("r.out")}},
      // A user's own lock on the directory, the usual "one job at a time
      // here", is not the run's: the run goes on at once.
      {"flock . around a run", {file("d.dat", kData), file("run.cfg", ok)},
       "flock . timeout -s KILL 60 \"$V\" run.cfg", 0, "", false, {file("d.dat", kData), file("run.cfg", ok), result("r.out")}},
      {"flock -o . around a run", {file("d.dat", kData), file("run.cfg", ok)},
       "flock -o . timeout -s KILL 60 \"$V\" run.cfg", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), result("r.out")}},
      {"flock $PWD -c around a run", {file("d.dat", kData), file("run.cfg", ok)},
       "flock \"$PWD\" -c 'timeout -s KILL 60 \"$V\" run.cfg'", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), result("r.out")}},
      // A shared byte-range lock of another program over the whole
      // directory hides the runs' locks: the run says so and waits until
      // it is let go (once the run has said it waits, or after 30 s).
      {"a byte-range lock of another program over the directory is waited for",
       {file("d.dat", kData), file("run.cfg", ok)},
       "python3 -c 'import fcntl, os, subprocess, time\n"
       "fd = os.open(\".\", os.O_RDONLY)\n"
       "fcntl.lockf(fd, fcntl.LOCK_SH)\n"
       "run = subprocess.Popen([os.environ[\"V\"], \"run.cfg\"], stdout=subprocess.DEVNULL)\n"
       "for i in range(3000):\n"
       "    if b\"waiting\" in open(\"../err.txt\", \"rb\").read(): break\n"
       "    time.sleep(0.01)\n"
       "os.close(fd)\n"
       "exit(run.wait())'",
       0,
       "vespra: another program holds a byte-range lock on this directory, which hides the runs' locks; waiting for it "
       "to let go",
       false, {file("d.dat", kData), file("run.cfg", ok), result("r.out")}},
      // A directory that cannot be read cannot be locked itself: the lock
      // file takes its place, and stays.
      {"an unreadable directory is locked through the lock file", {file("d.dat", kData), file("run.cfg", ok)},
       "chmod 300 . && \"$V\" run.cfg; st=$?; chmod 755 .; exit $st", 0, "", false,
       {file("d.dat", kData), file("run.cfg", ok), result("r.out"), file(".vespra.lock", "")}, Needs::unprivileged},
      {"a FIFO at the old lock name neither blocks nor hangs the run",
       {file("d.dat", kData), file("run.cfg", ok), fifo(".vespra.lock")}, "timeout -s KILL 60 \"$V\" run.cfg", 0, "",
       false, {file("d.dat", kData), file("run.cfg", ok), fifo(".vespra.lock"), result("r.out")}},
      {"the lock file's name as result is refused",
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", ".vespra.lock"))}, "\"$V\" run.cfg", 1,
       "Error in configuration: fnout = \".vespra.lock\" (names the lock file \".vespra.lock\")", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", ".vespra.lock")),
        file("vespra.log", " Error in configuration: fnout = \".vespra.lock\" (names the lock file \".vespra.lock\")\n")}},

      // Inputs that are not regular files, and endless ones.
      {"a configuration from process substitution", {file("d.dat", kData)}, "\"$V\" <(printf \"%s\" \"$(cat ../ok.cfg)\")",
       0, "", false, {file("d.dat", kData), result("r.out")}},
      {"an endless configuration stops at its bound", {file("d.dat", kData)}, "timeout 60 \"$V\" /dev/zero", 1,
       "Error in config file \"/dev/zero\": longer than 1 MiB (1048576 bytes)", true,
       {file("d.dat", kData),
        file("vespra.log", " Error in config file \"/dev/zero\": longer than 1 MiB (1048576 bytes)\n")}},
      {"a data FIFO is read once", {fifo("d.fifo"), file("run.cfg", cfg("d.fifo", "r.out"))},
       "timeout 20 cat ../data.txt > d.fifo & timeout 60 \"$V\" run.cfg; st=$?; wait; exit $st", 0, "", false,
       {fifo("d.fifo"), file("run.cfg", cfg("d.fifo", "r.out")), result("r.out")}},
      {"data from standard input", {file("run.cfg", cfg("/dev/stdin", "r.out"))},
       "timeout 60 \"$V\" run.cfg < ../data.txt", 0, "", false,
       {file("run.cfg", cfg("/dev/stdin", "r.out")), result("r.out")}},
      {"random bytes as data end after a bounded count", {file("run.cfg", cfg("/dev/urandom", "r.out"))},
       "timeout 60 \"$V\" run.cfg", 1, "Error - fewer than two data records in /dev/urandom: N = 0", true,
       {file("run.cfg", cfg("/dev/urandom", "r.out")), anyfile("vespra.log")}},
      {"data without line ends stop at the line bound", {file("run.cfg", cfg("/dev/zero", "r.out"))},
       "timeout 60 \"$V\" run.cfg", 1,
       "Error - line 1 of /dev/zero is longer than 1 MiB (1048576 bytes): not a data file of text lines", true,
       {file("run.cfg", cfg("/dev/zero", "r.out")),
        file("vespra.log",
             "  Error - line 1 of /dev/zero is longer than 1 MiB (1048576 bytes): not a data file of text lines\n")}},
      // 102400000 bytes at 20 a record.
      {"endless records stop at the memory bound", {file("run.cfg", cfg("/dev/stdin", "r.out"))},
       "yes '1 2' | { ulimit -v 100000; timeout 60 \"$V\" run.cfg; }", 1,
       "Error - /dev/stdin holds more than 5120000 records, more than the memory of the run can hold", true,
       {file("run.cfg", cfg("/dev/stdin", "r.out")),
        file("vespra.log", "  Error - /dev/stdin holds more than 5120000 records, more than the memory of the run can "
                           "hold\n")},
       Needs::nosanitizer},

      // Sizes beyond the grid.
      {"ofac = 1e30 stops with the grid message", {file("d.dat", kData), file("run.cfg", fine)},
       "\"$V\" run.cfg", 1,
       "Error - frequency grid of d.dat has more frequencies than can be analysed: Nout = 2147483647 (at most "
       "1073741824 frequencies: check ofac, hifac and the sampling times)",
       false,
       {file("d.dat", kData), file("run.cfg", fine),
        file("vespra.log",
             "  Error - frequency grid of d.dat has more frequencies than can be analysed: Nout = 2147483647 (at most "
             "1073741824 frequencies: check ofac, hifac and the sampling times)\n")}},

      {"sampling times 1e-40 apart stop with the grid message", {file("d.dat", kTinyData), file("run.cfg", ok)},
       "\"$V\" run.cfg", 1,
       "Error - frequency grid of d.dat has more frequencies than can be analysed: Nout = 2147483647 (at most "
       "1073741824 frequencies: check ofac, hifac and the sampling times)",
       false,
       {file("d.dat", kTinyData), file("run.cfg", ok),
        file("vespra.log",
             "  Error - frequency grid of d.dat has more frequencies than can be analysed: Nout = 2147483647 (at most "
             "1073741824 frequencies: check ofac, hifac and the sampling times)\n")}},

      // Control characters in names.
      {"a NUL inside fnout is refused", {file("d.dat", kData), file("run.cfg", cfg("d.dat", std::string("TimeSeries.avg\0x", 16)))},
       "\"$V\" run.cfg", 1, "Error in configuration: fnout = \"TimeSeries.avg\\x00x\" (holds a control character)", true,
       {file("d.dat", kData), file("run.cfg", cfg("d.dat", std::string("TimeSeries.avg\0x", 16))),
        file("vespra.log", " Error in configuration: fnout = \"TimeSeries.avg\\x00x\" (holds a control character)\n")}},

      // Clean ends.
      {"memory that cannot be had ends in Insufficient RAM",
       {file("d.dat", kData), file("run.cfg", huge)},
       "ulimit -v 200000; \"$V\" run.cfg", 1, "Error - Insufficient RAM; memory allocation failed! Setting requires", false,
       {file("d.dat", kData), file("run.cfg", huge),
        anyfile("vespra.log")},
       Needs::nosanitizer},
      {"a result beyond the file-size limit is reported, the earlier one kept",
       {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld)}, "ulimit -f 1; \"$V\" run.cfg", 1,
       "Error - Can't write r.out: File too large", false,
       {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld),
        file("vespra.log", "  Error - Can't write r.out: File too large\n")}},
      // A full disk for the log only: the result goes beside it.
      {"a kept log on a full disk is reported",
       {file("d.dat", kData + "end of data\n"), file("run.cfg", cfg("../d.dat", "../r.out")), dir("disk")},
       "unshare -m bash -c 'mount -t tmpfs -o size=16k tmpfs disk && cd disk && "
       "{ head -c 1M /dev/zero > fill; } 2> /dev/null; \"$V\" ../run.cfg > /dev/null; st=$?; "
       "LC_ALL=C ls -A > ../inside; exit $st'",
       1, "Error - can't write vespra.log: No space left on device", false,
       {file("d.dat", kData + "end of data\n"), file("run.cfg", cfg("../d.dat", "../r.out")), dir("disk"),
        result("r.out"), file("inside", "fill\n")},
       Needs::mount},
      {"a log beyond the file-size limit is reported", {file("d.dat", kDescData), file("run.cfg", ok)},
       "ulimit -f 1; \"$V\" run.cfg", 1, "Error - can't write vespra.log: File too large", false,
       {file("d.dat", kDescData), file("run.cfg", ok)}},
      {"SIGTERM removes the temporaries", {file("d.dat", kData), file("run.cfg", longrun), file("r.out", kOld)},
       killmidrun("TERM"), 128 + 15, "", false, {file("d.dat", kData), file("run.cfg", longrun), file("r.out", kOld)}},
      {"SIGINT removes the temporaries", {file("d.dat", kData), file("run.cfg", longrun)}, killmidrun("INT"), 128 + 2, "",
       false, {file("d.dat", kData), file("run.cfg", longrun)}},
      {"SIGHUP removes the temporaries", {file("d.dat", kData), file("run.cfg", longrun)}, killmidrun("HUP"), 128 + 1, "",
       false, {file("d.dat", kData), file("run.cfg", longrun)}},
      // The result's rename is held up for a second once it has happened
      // (the kernel has put the new file in place); SIGTERM then, which the
      // run holds back over the rename, ends nothing: the status says that
      // the new result is there.
      {"SIGTERM once the result is in place lets the run finish", {file("d.dat", kData), file("run.cfg", ok), file("r.out", kOld)},
       "strace -f -qq -o /dev/null -e 'trace=/^renameat2?$' -e 'inject=/^renameat2?$:delay_exit=1000000' "
       "sh -c 'echo $$ > ../pid; exec \"$V\" run.cfg' > /dev/null & tr=$!\n"
       "for i in $(seq 3000); do [ \"$(head -c 9 r.out)\" = ' # VESPRA' ] && break; sleep 0.01; done\n"
       "kill -TERM $(cat ../pid); wait $tr",
       0, "vespra: signal 15 (Terminated) came after the result was in place; the run was finished", false,
       {file("d.dat", kData), file("run.cfg", ok), result("r.out")}, Needs::trace},
      {"a closed console does not stop the analysis", {file("d.dat", kData), file("run.cfg", printing)},
       "\"$V\" run.cfg | true; exit ${PIPESTATUS[0]}", 0, "", false,
       {file("d.dat", kData), file("run.cfg", printing), result("r.out")}},
  };
}

// The effective user id decides, as it does for the kernel's permission checks. It serves both
// ways: to leave out cases that need root, and to find the cases for which root has to be given
// up.
bool isroot() { return geteuid() == 0; }

// Whether a file system can be mounted in a mount namespace of our own.
bool canmount() {
  // Tries it instead of looking for a capability, since a container can refuse mounts to root as
  // well. The mount lives in the namespace of the short shell and vanishes with it, so the scratch
  // directory is not covered afterwards. The output is discarded because a refusal is an ordinary
  // answer here.
  return isroot() && std::system("unshare -m sh -c 'mount -t tmpfs -o size=4k tmpfs .' > /dev/null 2>&1") == 0;
}

// Makes one entry in the current directory, which has to be the fresh working directory: mkfifo,
// mknod and the creation of a link fail if the name is already taken.
void setup(const Entry& e) {
  switch (e.kind) {
    case Kind::file:
      writefile(e.path, e.content);
      break;
    case Kind::link:
      fs::create_symlink(e.content, e.path);
      // Returns before the permissions are set, because fs::permissions follows links and would
      // change the target, or fail on a dangling link, which several cases set up on purpose.
      return;
    case Kind::fifo:
      ASSERT_EQ(mkfifo(e.path.c_str(), 0644), 0);
      break;
    case Kind::dir:
      fs::create_directory(e.path);
      break;
    case Kind::nulldev:
    case Kind::fulldev:
      // On Linux the memory devices have major number 1, with minor 3 for the null device and 7
      // for the full one, whose writes fail with "No space left on device". Making a node takes
      // root, which is why these cases carry Needs::root.
      ASSERT_EQ(mknod(e.path.c_str(), S_IFCHR | 0666, makedev(1, e.kind == Kind::nulldev ? 3 : 7)), 0);
      break;
    case Kind::anyfile:
    case Kind::result:
    case Kind::tail:
      FAIL() << "not a set-up kind";
  }
  // Set afterwards and not at creation, where the umask would take bits away: 01777 and 0640 have
  // to arrive exactly. A directory made read-only here can take no further entries from an
  // ordinary user, so it has to be the last one on its path.
  if (e.mode != 0) fs::permissions(e.path, static_cast<fs::perms>(e.mode));
}

// A result file and nothing else: the header first, then rows that all hold
// ten or fourteen values (a stray line meant for a console would not).
::testing::AssertionResult wholeresult(const std::string& text) {
  // rfind with position 0 looks at the start alone, so this asks whether the text begins with the
  // header line. A console line that slipped in before the result already fails here.
  if (text.rfind(" # VESPRA 3.8\n", 0) != 0) return ::testing::AssertionFailure() << "no header: " << text.substr(0, 80);
  const auto rows = resultrows(text);
  // A header with no or hardly any rows is not taken for a whole result; at least 11 rows are
  // needed. It also makes sure that rows[0] exists for the comparison below.
  if (rows.size() <= 10) return ::testing::AssertionFailure() << rows.size() << " rows";
  for (const auto& r : rows)
    if (r.size() != rows[0].size() || (r.size() != 10 && r.size() != 14))
      return ::testing::AssertionFailure() << "a row of " << r.size() << " values";
  // Catches a result cut off in its last line, where the row might still have the right number of
  // values. The header was found above, so the text is not empty and back() is allowed.
  if (text.back() != '\n') return ::testing::AssertionFailure() << "no line end at the end";
  return ::testing::AssertionSuccess();
}

// Compares one entry with what the table expects. The type is asserted before any content is read,
// because opening a FIFO left in the place of a file would wait for a writer and hang the test.
void check(const Entry& e) {
  SCOPED_TRACE(e.path);
  struct stat st {};
  // lstat and not stat: a link has to be seen as a link. With stat a replaced link would look like
  // the file behind it, and a dangling or looping one would count as missing.
  ASSERT_EQ(lstat(e.path.c_str(), &st), 0) << "missing";
  switch (e.kind) {
    case Kind::file:
      ASSERT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(readfile(e.path), e.content);
      break;
    case Kind::anyfile:
      EXPECT_TRUE(S_ISREG(st.st_mode));
      break;
    case Kind::result:
      ASSERT_TRUE(S_ISREG(st.st_mode));
      EXPECT_TRUE(wholeresult(readfile(e.path)));
      break;
    // For output that shares its file with other text, such as the console lines before a result
    // on /dev/stdout. The beginning must match exactly, and the header is searched for behind it.
    // For hist.txt the beginning is the old content and the line N = 60, which proves that the
    // file was appended to and not truncated.
    case Kind::tail: {
      ASSERT_TRUE(S_ISREG(st.st_mode));
      const std::string text = readfile(e.path);
      EXPECT_EQ(text.substr(0, e.content.size()), e.content);
      const auto at = text.find(" # VESPRA 3.8\n", e.content.size());
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_TRUE(wholeresult(text.substr(at)));
      break;
    }
    case Kind::link:
      ASSERT_TRUE(S_ISLNK(st.st_mode));
      // The target is compared as it was written, without resolving it, so a link rewritten to
      // another spelling of the same file would fail.
      EXPECT_EQ(fs::read_symlink(e.path).string(), e.content);
      break;
    case Kind::fifo:
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      break;
    case Kind::dir:
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      break;
    case Kind::nulldev:
    case Kind::fulldev:
      ASSERT_TRUE(S_ISCHR(st.st_mode));
      // Type and device number together show that the node itself is still there. A run that
      // replaced the device by a regular file, through a temporary and a rename, would fail at the
      // type.
      EXPECT_EQ(st.st_rdev, makedev(1, e.kind == Kind::nulldev ? 3 : 7));
      break;
  }
  if (e.mode != 0) {
    // The mask drops the file type and keeps the permission bits along with set-user-id,
    // set-group-id and sticky, so 01777 is compared with its sticky bit.
    EXPECT_EQ(st.st_mode & 07777, e.mode);
  }
}

// The paths of everything below `root`, hidden names included, sorted so that two lists can be
// compared with ==. The order in which a directory is read is not defined.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> names;
  // The iterator lists links to directories but does not enter them by default. That matters for
  // the case with the link d to ".", which would otherwise lead back into the same directory.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(it->path().lexically_relative(root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// `what` must not be empty, since an empty text is found at every position; the caller asks for an
// empty standard error separately. The search goes on one character after each hit, so overlapping
// hits would count too.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Hostile, FilesThatAreNotTheRunsOwnSurvive) {
  ScratchDir scratch;
  writefile("ok.cfg", cfg("d.dat", "r.out"));
  writefile("data.txt", kData);
  const bool mounts = canmount();
  const bool traces = std::system("strace -qq -o /dev/null true > /dev/null 2>&1") == 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    if (c.needs == Needs::root && !isroot()) {
      std::printf("[ skipped  ] %s: needs root to make a device node\n", c.what);
      continue;
    }
    if (c.needs == Needs::mount && !mounts) {
      std::printf("[ skipped  ] %s: needs a mount namespace to make a full disk\n", c.what);
      continue;
    }
    if (c.needs == Needs::trace && !traces) {
      std::printf("[ skipped  ] %s: needs strace and the right to trace\n", c.what);
      continue;
    }
#ifdef VESPRA_SANITIZED
    if (c.needs == Needs::nosanitizer || c.needs == Needs::trace) {
      std::printf("[ skipped  ] %s: %s\n", c.what,
                  c.needs == Needs::trace ? "the leak check cannot stop a traced process"
                                          : "the sanitizers reserve more address space than any limit allows");
      continue;
    }
#endif
    fs::create_directory("w");
    fs::current_path("w");
    for (const Entry& e : c.setup) setup(e);
    std::string runas;
    if (c.needs == Needs::unprivileged && isroot()) {
      // Root passes every permission check; the case is run as nobody.
      ASSERT_EQ(std::system("chown -R 65534:65534 . && chmod 755 . .."), 0);
      runas = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string script = "V=" + shellquote(VESPRA_EXE) + "\nexport V\n" +
                               (runas.empty() ? c.command : runas + "bash -c " + shellquote(c.command)) + "\n";
    writefile("../cmd.sh", script);
    const int rc = std::system("bash ../cmd.sh > ../out.txt 2> ../err.txt");
    const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const std::string out = readfile("../out.txt"), err = readfile("../err.txt");

    EXPECT_EQ(status, c.status) << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(count(err, c.err), 1) << err;
    }
    if (c.quiet) {
      EXPECT_EQ(out, "");
    }

    std::vector<std::string> want;
    for (const Entry& e : c.after) {
      check(e);
      want.push_back(e.path);
    }
    // Nothing else: no lock file, no temporary.
    std::vector<std::string> got = listing(".");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "the directory holds other entries (a lock file? temporaries?)";

    fs::current_path("..");
    std::system("chmod -R u+rwx w");
    fs::remove_all("w");
  }
}

// Two runs started at once in one directory, each on data with duplicate
// times (so both go through TimeSeries.avg): each must analyse its own.
TEST(Hostile, TwoRunsAtOnceEachAnalyseTheirOwnData) {
  ScratchDir scratch;
  // The two header values that tell whose data a result was made from: the mean spacing and the
  // variance. They are compared as a pair, so a result that mixes the two series fails as well.
  const auto headers = [](const std::string& result) {
    return std::pair{headervalue(result, "# Avg. dt ="), headervalue(result, "# Data variance")};
  };
  std::string a, b;
  // Builds two inputs that differ in both respects: three times the spacing for b, and another
  // seed for the values. Each has its own data, configuration and result name, so what the runs
  // share is the directory and the fixed file names in it.
  for (const auto& [name, spacing] : {std::pair{"a", 1.0}, std::pair{"b", 3.0}}) {
    std::string data = "# " + std::string(name) + "\n";
    TestRng rng(spacing == 1.0 ? 11 : 12);
    double t = 0;
    for (int i = 0; i < 400; ++i) {
      t += spacing * (0.5 + rng.uniform());
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4f %.5f\n", t, rng.normal());
      data += buf;
      // The same line is added again for i = 0, 7, 14 up to 399, which gives 58 repeated times in
      // 400 and makes both runs write the averaged series.
      if (i % 7 == 0) data += buf;  // a duplicate time
    }
    writefile(std::string(name) + ".dat", data);
    writefile(std::string(name) + ".cfg", cfg(std::string(name) + ".dat", std::string(name) + ".out"));
  }
  const std::string v = shellquote(VESPRA_EXE);
  // First one after the other, so that neither can disturb the other. These results are the
  // measure for the rounds below.
  ASSERT_EQ(std::system((v + " a.cfg > /dev/null 2>&1 && " + v + " b.cfg > /dev/null 2>&1").c_str()), 0);
  const auto alone_a = headers(readfile("a.out")), alone_b = headers(readfile("b.out"));
  // If both series gave the same pair of values, a mix-up would go unseen and the rounds would
  // prove nothing, so the test stops here in that case.
  ASSERT_NE(alone_a, alone_b);
  // How the two processes overlap is up to the system, so a single round could pass by luck. Six
  // rounds give a clash more chances to show.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // The results of the round before are removed first: otherwise a run that wrote nothing would
    // be judged by an old file that is still correct.
    fs::remove("a.out");
    fs::remove("b.out");
    const int rc = std::system(
        (v + " a.cfg > /dev/null 2>&1 & a=$!; " + v + " b.cfg > /dev/null 2>&1 & b=$!; wait $a && wait $b").c_str());
    // `wait $a && wait $b` passes on a failure of either run, so both must have ended with 0
    // before their results are read.
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(headers(readfile("a.out")), alone_a);
    EXPECT_EQ(headers(readfile("b.out")), alone_b);
  }
}

// Many processes take the run lock of one directory at once, while the test
// holds a flock(1)-style lock on the directory itself: each gets it (none
// hangs on the user's lock), and never two at a time (each makes a marker
// file with exclusive creation while it holds the lock). Nothing stays in
// the directory.
TEST(Hostile, RunLockExcludesRunsAndNotAUsersLockOnTheDirectory) {
  ScratchDir scratch;
  const int userlock = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(userlock, 0);
  ASSERT_EQ(flock(userlock, LOCK_EX | LOCK_NB), 0);
  constexpr int kRuns = 12, kTurns = 4;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(120);  // a run that hangs fails the case instead of the whole suite
      for (int turn = 0; turn < kTurns; ++turn) {
        std::ostringstream err;
        vespra::RunLock lock;
        if (!lock.acquire(err).empty()) _exit(2);
        const int marker = open("inside", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (marker < 0) _exit(1);  // another holds the lock too
        close(marker);
        usleep(2000);
        unlink("inside");
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) ? WEXITSTATUS(status) == 1 ? "two held the lock at once" : "the lock failed"
                              : "a run hung on the lock");
  }
  close(userlock);
  EXPECT_TRUE(listing(".").empty());
}
