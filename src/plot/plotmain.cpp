// SPDX-License-Identifier: MIT
#include "plot/plotmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "mutil/text.h"
#include "output/atomicfile.h"
#include "output/linewriter.h"
#include "plot/agesplot.h"
#include "plot/layout.h"
#include "plot/peaktable.h"
#include "plot/rasterise.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"

#ifndef VESPRA_VERSION
#error "VESPRA_VERSION must be defined by the build"
#endif

namespace vespra::plot {

namespace {

// Turns a command line into an SVG, a PNG or a CSV table of peaks. plotmain runs in stages: parse
// builds a Command, place resolves each named output, onefile compares the outputs pairwise, then
// the result is loaded and every output is built in memory before the first is written. Wrong
// usage travels as a thrown Usage and ends with status 2; other failures travel as exceptions
// derived from std::exception and end with status 1. An output named "-" has no OutputTarget, and
// the later stages read that absence as standard output.
constexpr const char* usage = "usage: vespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]";
constexpr std::size_t maxunit = 12;  // characters of a unit name; longer ones crowd the labels

// Several limits are spelled out here as plain text and must be changed together with the code:
// the unit's 12 characters (maxunit), the PNG's 16 to 20000 pixels (minpixels, maxpixels) and the
// 10 to 10000 dpi checked in parse. VESPRA_VERSION has to be a string literal, since it is joined
// to its neighbours by literal concatenation.
constexpr const char* helptext =
    "usage: vespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]\n"
    "\n"
    "Draws a VESPRA result file (10 or 14 columns) as a standalone SVG picture:\n"
    "the bias-corrected spectrum Gxx_corr, the uncorrected Gxx, the theoretical\n"
    "AR(1) spectrum Gred_th, the 90, 95 and 99 % chi-square levels (dashed), the\n"
    "95 and 99 % Monte-Carlo levels when present (dotted) and the critical level\n"
    "for a search of the whole spectrum (dash-dotted: Gred_th times the header's\n"
    "scaling factor; red noise alone passes it at a given frequency with the\n"
    "probability 100 % minus its level) on a logarithmic power axis against\n"
    "frequency, with the\n"
    "period along the top. Frequencies where Gxx_corr exceeds the 95 % chi-square\n"
    "level are shaded and marked; the strongest peaks are labelled with their\n"
    "period and listed beside the plot with their ratio to the 95 % level and\n"
    "whether they also pass the critical level.\n"
    "\n"
    "An age-ensemble result (vespra with fnages) is drawn in two panels: the\n"
    "median Gxx_corr over the members with its 2.5-97.5 % band and the median\n"
    "levels, and under it the share of members passing each level.\n"
    "\n"
    "Options:\n"
    "  -o FILE            write the picture to FILE ('-': standard output)\n"
    "  --png FILE         write a PNG of the picture to FILE ('-': standard output),\n"
    "                     drawn by rsvg-convert (Debian package librsvg2-bin); the\n"
    "                     SVG is then written only where -o or OUTPUT names it\n"
    "  --peaks FILE       write the peaks as CSV to FILE ('-': standard output):\n"
    "                     frequency, period, Gxx_corr, its ratios to the 95 and\n"
    "                     99 % levels, whether it passes the critical level; the\n"
    "                     SVG is then written only where -o or OUTPUT names it\n"
    "  --report FILE      the JSON report of the same run (vespra --report): draws\n"
    "                     the 95 % family-wise level (red noise passes it anywhere\n"
    "                     in 5 % of surrogate spectra), never marks the rows it\n"
    "                     excludes, lists each peak's family-wise p and possible\n"
    "                     leakage, and adds familywise_p, passes_familywise_95\n"
    "                     and leakage_of to --peaks\n"
    "  --log-frequency    log frequency axis, from the first frequency above 0\n"
    "  --unit NAME        the record's time unit (1 to 12 characters) for the\n"
    "                     labels, e.g. kyr: \"frequency (1/kyr)\", \"period (kyr)\",\n"
    "                     \"period 41.2 kyr\"\n"
    "  --title TEXT       the line above the plot instead of the data file's name,\n"
    "                     tau, dof and bandwidth; --title '' leaves it out\n"
    "  --settings         a line under the title with the run's settings: nsim,\n"
    "                     n50, window, ofac and the seed (the header's idum)\n"
    "  --ylabel TEXT      the power axis' title instead of \"power\", e.g. its\n"
    "                     quantity and unit\n"
    "  --bandwidth        a bar as wide as the 6-dB bandwidth in the frame\n"
    "  --label WHICH      which peaks are labelled in the frame: those passing\n"
    "                     a level (chi2_95, chi2_99, mc_95, mc_99, critical), a\n"
    "                     ratio R to the 95 % level (e.g. 1.5), or none; by\n"
    "                     default the five strongest\n"
    "  --label-periods P,...  label the spectrum at up to 30 periods, e.g.\n"
    "                     100,41,23: at each, the highest Gxx_corr within half\n"
    "                     the 6-dB bandwidth of its frequency\n"
    "  --legend WHERE     right (beside the plot, the default) or below\n"
    "  --width LENGTH     the PNG's width: pixels (16 to 20000), or a length in\n"
    "                     mm, cm or in with --dpi, e.g. 85mm; with --height too,\n"
    "                     the picture is laid out at their aspect ratio\n"
    "  --height LENGTH    the PNG's height, as --width; alone, either follows the\n"
    "                     picture's aspect ratio\n"
    "  --dpi N            the PNG's resolution (10 to 10000 pixels per inch),\n"
    "                     recorded in the file; alone, the picture is drawn at\n"
    "                     its natural size (its units as 1/96 inch)\n"
    "  -h, --help         print this text\n"
    "  --version          print the version, \"vespra-plot " VESPRA_VERSION "\"\n"
    "  --                 end of options (for a file name starting with '-')\n"
    "\n"
    "The picture goes to FILE, else to OUTPUT.svg, else to RESULT_FILE with its\n"
    "extension replaced by .svg (example.out -> example.svg), or with .svg\n"
    "appended when it has none; OUTPUT '-' is standard output too. Each picture\n"
    "is written whole or not at all. -o and OUTPUT write SVG: names ending in\n"
    ".png or .pdf are refused there, as are names ending in .svg or .pdf for --png.\n"
    "The zero-frequency row (infinite period) is not drawn; zero, negative or\n"
    "non-finite values in any other row of a drawn column are an error.\n"
    "\n"
    "Exit status: 0 picture written, 1 unreadable or unsuitable input or output,\n"
    "2 wrong usage.\n";

// Thrown for a wrong command line. It does not derive from std::exception, so plotmain needs a
// handler of its own for it around each stage that can throw it.
struct Usage {
  std::string message;  // the whole line
};

// Being noreturn matters to the callers: they dereference an optional right after a failed check
// has called this.
[[noreturn]] void usageerror(const std::string& what) {
  throw Usage{"vespra-plot: " + what + " (vespra-plot --help lists the options)"};
}

// Lower case makes plot.PNG count as .png. A name that is only a dot and letters, such as ".png",
// has no extension by the rules of std::filesystem.
std::string extension(const std::string& name) { return lower(std::filesystem::path(name).extension().string()); }

// Only the two misleading extensions are refused; "-", a name without an extension or any other
// ending passes.
void checksvgname(const std::string& name) {
  const std::string ext = extension(name);
  if (ext == ".png") throw Usage{"vespra-plot: " + name + ": the picture is SVG; for a PNG use --png " + name};
  if (ext == ".pdf") throw Usage{"vespra-plot: " + name + ": the picture is SVG; give a name ending in .svg"};
}

void checkpngname(const std::string& name) {
  const std::string ext = extension(name);
  if (ext == ".svg" || ext == ".pdf") throw Usage{"vespra-plot: " + name + ": --png writes PNG; give a name ending in .png"};
}

// Counts characters, not bytes, so that a unit with non-ASCII letters gets the same limit as an
// ASCII one.
void checkunit(const std::string& unit) {
  std::size_t chars = 0;
  bool control = false;
  for (unsigned char c : unit) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: a two-byte letter
    // followed by "s" is three bytes but two characters.
    chars += (c & 0xC0) != 0x80;
    control = control || c < 0x20 || c == 0x7F;
  }
  if (chars == 0 || chars > maxunit || control)
    usageerror("--unit takes a name of 1 to " + std::to_string(maxunit) + " characters");
}

// One line of printable text: no control characters.
bool printableline(std::string_view s) {
  // The cast is needed where char is signed: bytes of non-ASCII letters would be negative there
  // and fall below 0x20. An empty text passes, which --title '' relies on; --ylabel tests for it
  // separately.
  return std::none_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

// A whole argument as a finite number.
std::optional<double> number(std::string_view s) {
  double v = 0.0;
  // from_chars ignores the locale and skips neither blanks nor a plus sign, so " 5" and "+5" are
  // refused.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Comparing the end pointer refuses trailing text such as "12abc". from_chars accepts "inf" and
  // "nan", hence the test for a finite value.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

constexpr double titlewidth = canvaswidth - 24;  // the canvas' width less its margins
constexpr long minpixels = 16, maxpixels = 20000;
constexpr std::size_t maxperiods = maxchosenlabels;

// Level names are tried before numbers. A ratio below 1 is refused because a peak already exceeds
// the 95 % level, so such a ratio would leave nothing out.
LabelChoice labelchoice(const std::string& v) {
  LabelChoice c;
  if (v == "none") {
    c.kind = LabelChoice::none;
  } else if (v == "chi2_95" || v == "chi2_99" || v == "mc_95" || v == "mc_99" || v == "critical") {
    c.kind = LabelChoice::level;
    c.levelname = v;
  } else if (const auto r = number(v); r && *r >= 1.0) {
    c.kind = LabelChoice::ratio;
    c.minratio = *r;
  } else {
    usageerror("--label takes chi2_95, chi2_99, mc_95, mc_99, critical, none or a ratio of at least 1");
  }
  return c;
}

// Splits at the commas and keeps the order and duplicates of the list. An empty field is no
// number, so "100,,23" and a trailing comma are usage errors.
LabelChoice periodchoice(const std::string& v) {
  LabelChoice c;
  c.kind = LabelChoice::periods;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = v.find(',', from);
    const auto p = number(std::string_view(v).substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!p || !(*p > 0.0)) usageerror("--label-periods takes periods above 0 separated by commas, e.g. 100,41,23");
    c.periodlist.push_back(*p);
    // Tested after the append, so a list of exactly maxperiods entries still passes and the next
    // one is refused.
    if (c.periodlist.size() > maxperiods) usageerror("--label-periods takes at most " + std::to_string(maxperiods) + " periods");
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return c;
}

// A length of --width or --height: pixels, or a number with mm, cm or in
// that the resolution turns into pixels.
struct Length {
  double value = 0.0;
  double perinch = 0.0;  // units per inch; 0: pixels
};

// Splits a known suffix from the number: "85mm" gives value 85 with 25.4 units per inch, while
// "800" and "800px" both give 800 with perinch 0. No blank may stand between number and unit,
// since number() wants the whole remaining text. The range in pixels is not checked here but in
// pixels(), once the resolution is known.
Length length(const std::string& option, const std::string& v) {
  const std::string bad = option + " takes a length: pixels (" + std::to_string(minpixels) + " to " +
                          std::to_string(maxpixels) + "), or a number with mm, cm or in";
  Length l;
  std::string_view digits = v;
  // The suffix is removed only when something stands before it; a bare "mm" stays whole and then
  // fails as a number.
  for (const auto& [unit, perinch] : {std::pair{"mm", 25.4}, {"cm", 2.54}, {"in", 1.0}, {"px", 0.0}})
    if (digits.size() > 2 && digits.substr(digits.size() - 2) == unit) {
      digits.remove_suffix(2);
      l.perinch = perinch;
      break;
    }
  const auto x = number(digits);
  if (!x || !(*x > 0.0)) usageerror(bad);
  l.value = *x;
  return l;
}

// What parse hands to plotmain. An empty optional means the output was not asked for; for the SVG,
// plotmain may then still choose the default name.
struct Command {
  std::string input;
  std::optional<std::string> output;  // the SVG; "-": standard output
  std::optional<std::string> png;     // the PNG; "-": standard output
  std::optional<std::string> peaks;   // the CSV table of peaks; "-": standard output
  std::optional<std::string> report;  // the JSON report of the same analysis (vespra --report)
  PlotOptions options;
  bool settings = false;  // the settings line, read from the header
  PngSize pngsize;
};

// The pixels of a length at the resolution.
long pixels(const std::string& option, const std::string& given, const Length& l, double dpi) {
  // A resolution of 0 stands for "no --dpi given". Plain pixels do not need one.
  if (l.perinch > 0 && !(dpi > 0)) usageerror(option + " " + given + " needs --dpi, which makes pixels of it");
  // For example 85 mm at 300 dpi: 85 / 25.4 * 300 = 1003.9, which the return rounds to 1004
  // pixels.
  const double px = l.perinch > 0 ? l.value / l.perinch * dpi : l.value;
  // The half-pixel margins make the test agree with the rounding below: 15.5 rounds to 16 and
  // passes, 20000.5 would round to 20001 and is refused. The cap in the message keeps lround
  // within the range of long for huge lengths.
  if (!(px >= static_cast<double>(minpixels) - 0.5 && px < static_cast<double>(maxpixels) + 0.5))
    usageerror(option + " " + given + " makes " + std::to_string(std::lround(std::min(px, 1e9))) +
               " pixels; the PNG takes " + std::to_string(minpixels) + " to " + std::to_string(maxpixels));
  return std::lround(px);
}

// The command line; nullopt when help or the version was printed.
std::optional<Command> parse(const std::vector<std::string>& args, std::ostream& out) {
  Command c;
  std::vector<std::string> operands;
  bool optionsended = false;
  // The name from -o is kept apart from the operands until the loop ends, so that naming the SVG
  // both ways can be detected whatever the order of the arguments.
  std::optional<std::string> named;
  std::optional<std::string> widthtext, heighttext;
  std::optional<double> dpi;
  bool labelgiven = false, periodsgiven = false, legendgiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument and moves the loop past it, so it must be called once per
    // option. The argument is taken even when it starts with '-', which lets "-o -" work. `a`
    // still refers to the option afterwards, because it is bound to the element and not to the
    // index.
    const auto value = [&](const char* what) -> const std::string& {
      if (i + 1 == args.size()) usageerror(a + " needs " + what);
      return args[++i];
    };
    // A lone "-" and an empty argument count as operands; this test also keeps a[0] from being
    // read on an empty string.
    if (optionsended || a == "-" || a.empty() || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      optionsended = true;
    } else if (a == "-h" || a == "--help") {
      // Returns at once: arguments after --help or --version are not looked at, while an error
      // before them has already been thrown.
      out << helptext;
      return std::nullopt;
    } else if (a == "--version") {
      out << "vespra-plot " VESPRA_VERSION "\n";
      return std::nullopt;
    } else if (a == "-o") {
      if (named) usageerror("-o given twice");
      named = value("a file name");
    } else if (a == "--png") {
      if (c.png) usageerror("--png given twice");
      c.png = value("a file name");
    } else if (a == "--peaks") {
      if (c.peaks) usageerror("--peaks given twice");
      c.peaks = value("a file name");
    } else if (a == "--report") {
      if (c.report) usageerror("--report given twice");
      c.report = value("a file name");
    } else if (a == "--log-frequency") {
      c.options.logfrequency = true;
    } else if (a == "--unit") {
      c.options.unit = value("a name");
      checkunit(c.options.unit);
    } else if (a == "--title") {
      if (c.options.title) usageerror("--title given twice");
      const std::string& t = value("a text");
      if (!printableline(t)) usageerror("--title takes one line of printable text");
      // Measured at font size 13, in the units of the canvas: a digit takes 636 thousandths of
      // that, about 8.3 units.
      if (textwidth(t, 13) > titlewidth) usageerror("--title: the text is wider than the picture");
      c.options.title = t;
    } else if (a == "--settings") {
      c.settings = true;
    } else if (a == "--ylabel") {
      // For the axis title an empty string means "not given yet", so an empty text has to be
      // refused below for this test to work. The title is an optional instead, because an empty
      // title is a valid choice.
      if (!c.options.ylabel.empty()) usageerror("--ylabel given twice");
      const std::string& t = value("a text");
      if (t.empty() || !printableline(t)) usageerror("--ylabel takes one line of printable text");
      c.options.ylabel = t;
    } else if (a == "--bandwidth") {
      c.options.bandwidthbar = true;
    } else if (a == "--label" || a == "--label-periods") {
      bool& given = a == "--label" ? labelgiven : periodsgiven;
      if (given) usageerror(a + " given twice");
      // Set before the exclusion test, so that the second of the two options trips it in either
      // order.
      given = true;
      if (labelgiven && periodsgiven) usageerror("--label and --label-periods exclude each other");
      const std::string& v = value(a == "--label" ? "a level or a ratio" : "a list of periods");
      c.options.labels = a == "--label" ? labelchoice(v) : periodchoice(v);
    } else if (a == "--legend") {
      if (legendgiven) usageerror("--legend given twice");
      legendgiven = true;
      const std::string& v = value("right or below");
      if (v != "right" && v != "below") usageerror("--legend takes right or below");
      c.options.legendbelow = v == "below";
    } else if (a == "--width" || a == "--height") {
      std::optional<std::string>& slot = a == "--width" ? widthtext : heighttext;
      if (slot) usageerror(a + " given twice");
      slot = value("a length");
      // Called only for its check, so that a malformed length is reported here; the result is
      // dropped. The conversion to pixels waits until after the loop, because --dpi may follow
      // --width.
      length(a, *slot);
    } else if (a == "--dpi") {
      if (dpi) usageerror("--dpi given twice");
      const auto d = number(value("a resolution"));
      // Written as a negated range, with the limits themselves allowed.
      if (!d || !(*d >= 10 && *d <= 10000)) usageerror("--dpi takes a resolution of 10 to 10000 pixels per inch");
      dpi = *d;
    } else {
      usageerror("unknown option " + a);
    }
  }
  if (operands.empty()) throw Usage{usage};
  // This and the checks below relate options to each other and so can only run once all arguments
  // have been read.
  if ((widthtext || heighttext || dpi) && !c.png) usageerror("--width, --height and --dpi size the PNG: give --png FILE");
  const double perinch = dpi.value_or(0.0);
  // Without --dpi the resolution passed is 0, which pixels() accepts for a length in pixels and
  // refuses for mm, cm or in.
  if (widthtext) c.pngsize.width = pixels("--width", *widthtext, length("--width", *widthtext), perinch);
  if (heighttext) c.pngsize.height = pixels("--height", *heighttext, length("--height", *heighttext), perinch);
  if (dpi) {
    c.pngsize.dpi = *dpi;
    // Alone, the resolution keeps the picture's natural size: its units as CSS pixels, 96 to the inch.
    if (!widthtext && !heighttext) c.pngsize.width = pixels("--dpi", std::to_string(std::lround(*dpi)), {canvaswidth, 96.0}, *dpi);
  }
  // Height over width, e.g. 600 by 800 pixels gives 0.75. With only one of the two known the
  // aspect is left alone and the picture keeps its own.
  if (c.pngsize.width > 0 && c.pngsize.height > 0)
    c.options.aspect = static_cast<double>(c.pngsize.height) / static_cast<double>(c.pngsize.width);
  if (operands.size() > 2) usageerror("too many arguments");
  if (operands.size() == 2 && named) usageerror("the picture is named twice, by -o and by OUTPUT");
  c.input = operands[0];
  if (operands.size() == 2) c.output = operands[1];
  if (named) c.output = named;
  // Checked after -o and OUTPUT have been merged, so the rule holds for both ways of naming the
  // SVG.
  if (c.output) checksvgname(*c.output);
  if (c.png) checkpngname(*c.png);
  // Each comparison adds 0 or 1. This catches only the literal "-"; names such as /dev/stdout that
  // lead to the same place are compared by onefile once they are resolved.
  const int tostdout = (c.output && *c.output == "-") + (c.png && *c.png == "-") + (c.peaks && *c.peaks == "-");
  if (tostdout > 1) usageerror("only one output can go to standard output");
  return c;
}

// Where a picture goes, as the analysis places its result file: a regular
// file is replaced whole by the rename of a temporary beside it, a symlink
// is followed to its target, and a device, FIFO or socket (/dev/null, a
// named pipe, /dev/stdout on a pipe or terminal) is written in place.
OutputTarget place(const std::filesystem::path& in, const std::string& name) {
  // Throws PlotError for an output that cannot be used, before any drawing is done. `in` is needed
  // only to refuse overwriting the result file.
  OutputTarget t;
  struct stat st {};
  // /dev/stdout and /dev/fd/N lead to a pipe through links that name no
  // file; the kernel's own resolution finds what they stand for.
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    t.name = t.path = name;
    t.through = true;
    // AT_EACCESS asks with the effective user and group, the ones an open would be judged by;
    // plain access() would ask with the real ones.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) throw PlotError("cannot write " + name + ": " + std::strerror(errno));
    return t;
  }
  // An empty reason means success, with the target filled in; otherwise the text says why the name
  // cannot be used.
  if (const std::string why = resolve_output(name, true, t); !why.empty())
    throw PlotError("cannot write " + name + ": " + why);
  std::error_code ec;
  // Compares the files and not the names, so a link or another spelling of the input's path is
  // caught as well. An error, as when the output does not exist yet, yields false and lets the
  // output pass.
  if (std::filesystem::equivalent(in, t.path, ec)) throw PlotError("output " + name + " would replace the result file");
  return t;
}

// Whether the two pictures would land in one file: standard output, named
// as "-" (no target) or through a name that leads to it, or one file reached
// by two names.
bool onefile(const std::optional<OutputTarget>& a, const std::optional<OutputTarget>& b) {
  // A missing target stands for standard output, which is examined through its descriptor. The
  // result is false when nothing exists at the path yet.
  const auto identity = [](const std::optional<OutputTarget>& t, struct stat& st) {
    return t ? ::stat(t->path.c_str(), &st) == 0 : ::fstat(STDOUT_FILENO, &st) == 0;
  };
  struct stat sa {}, sb {};
  // Device and inode together identify a file whatever name led to it, so hard links and
  // /dev/stdout are recognised.
  if (identity(a, sa) && identity(b, sb)) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // One side is standard output, which has no path to compare with the other.
  if (!a || !b) return false;
  // Neither exists yet: the same path once resolved.
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  // weakly_canonical accepts a path whose last parts do not exist, and absolute gives relative
  // names a common base: "a.svg" and "./a.svg" compare equal.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a->path, ec1), ec1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b->path, ec2), ec2);
  return !ec1 && !ec2 && pa == pb;
}

}  // namespace

// An input already ending in .svg gets a second one, picture.svg giving picture.svg.svg; replacing
// the extension would name the input itself.
std::filesystem::path defaultoutput(const std::filesystem::path& result) {
  std::filesystem::path p = result;
  if (p.has_extension() && p.extension() != ".svg") return p.replace_extension(".svg");
  p += ".svg";
  return p;
}

// Returns the exit status and lets neither a Usage nor an exception derived from std::exception
// out. Pictures and help go to `out`, messages to `err`, so a picture on standard output is not
// mixed with text.
int plotmain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<Command> c;
  try {
    c = parse(args, out);
  } catch (const Usage& u) {
    err << printable(u.message) << '\n';
    return 2;
  }
  // No command and no error: parse has printed the help or the version.
  if (!c) return 0;
  try {
    namespace fs = std::filesystem;
    const fs::path in = c->input;
    // The SVG goes where it is named, else to the default name unless only
    // a PNG was asked for.
    std::optional<std::string> svgto = c->output;
    // A request for the peaks alone suppresses the default SVG in the same way as one for a PNG.
    if (!svgto && !c->png && !c->peaks) svgto = defaultoutput(in).string();
    // Every file is resolved before the work, so a picture that could not be
    // written is refused before anything is drawn.
    std::optional<OutputTarget> svgfile, pngfile, peaksfile;
    // For "-" the target stays empty, which onefile and put both take to mean standard output.
    if (svgto && *svgto != "-") svgfile = place(in, *svgto);
    if (c->png && *c->png != "-") pngfile = place(in, *c->png);
    if (c->peaks && *c->peaks != "-") peaksfile = place(in, *c->peaks);
    // Each entry pairs the name asked for with its target. Both are needed: an empty target alone
    // could mean "standard output" or "not asked for", and the name tells the two apart.
    const std::pair<const std::optional<std::string>*, const std::optional<OutputTarget>*> named[] = {
        {&svgto, &svgfile}, {&c->png, &pngfile}, {&c->peaks, &peaksfile}};
    const char* const what[] = {"the SVG", "the PNG", "the peaks"};
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = a + 1; b < 3; ++b)
        if (*named[a].first && *named[b].first && onefile(*named[a].second, *named[b].second))
          usageerror(std::string(what[a]) + " (" + **named[a].first + ") and " + what[b] + " (" +
                     **named[b].first + ") would go to one file");
    // Set by plotsvg through a reference; it stays 0 for an age ensemble, so no note is printed
    // then.
    std::size_t unlabelled = 0;
    std::string svg, peaks;
    if (isagesfile(in)) {
      // An age ensemble's result: its own picture and peak list.
      const AgesReport ages = loadagesresult(in);
      // A PNG is made from the SVG text, so that is drawn even when the SVG itself is not written
      // anywhere.
      if (svgto || c->png) svg = agesplotsvg(ages, c->options);
      if (c->peaks) peaks = agespeakscsv(ages);
    } else {
      ParsedResult result = loadresult(in);
      // Must come before the drawing and the peak table: peakscsv, for one, adds its report
      // columns only when the result carries a report.
      if (c->report) addreport(result, *c->report);
      // The settings come from the header of the result, so they can be filled in only after
      // loading and must be in place before plotsvg reads the options.
      if (c->settings) c->options.settings = RunSettings{result.nsim, result.n50, result.iwin, result.ofac, result.idum};
      if (svgto || c->png) svg = plotsvg(result, c->options, unlabelled);
      if (c->peaks) peaks = peakscsv(result);
    }
    const std::string png = c->png ? rasterise(svg, c->pngsize) : std::string();
    // Both pictures are complete before either is written.
    const auto put = [&](const std::optional<OutputTarget>& file, const std::string& content) {
      // The flush comes before the test of the stream, so that a failure to write buffered data,
      // for example on a full disk, is reported instead of ending with status 0.
      if (!file) {
        out << content << std::flush;
        if (!out) throw PlotError("cannot write the picture to standard output");
        return;
      }
      SafeWriter w(*file);
      w.write(content);
      // The file counts as written only when commit succeeds, so its result must not be ignored.
      if (!w.commit()) throw PlotError("cannot write " + file->name + ": " + w.reason());
    };
    // put throws on failure, so the outputs after a failed one are not attempted.
    if (svgto) put(svgfile, svg);
    if (c->png) put(pngfile, png);
    if (c->peaks) put(peaksfile, peaks);
    // Only a note: it goes to `err`, and the exit status stays 0 because the picture was written.
    if (unlabelled > 0)
      err << "vespra-plot: note: " << unlabelled << (unlabelled == 1 ? " chosen peak is" : " chosen peaks are")
          << " not labelled: no free spot, or more than " << maxchosenlabels << '\n';
    return 0;
  } catch (const Usage& u) {
    err << printable(u.message) << '\n';
    return 2;
  } catch (const std::exception& e) {
    err << "vespra-plot: " << printable(e.what()) << '\n';
    return 1;
  }
}

}  // namespace vespra::plot
