// SPDX-License-Identifier: MIT
#include "plot/plotmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "mutil/text.h"
#include "output/atomicfile.h"
#include "output/linewriter.h"
#include "plot/peaktable.h"
#include "plot/rasterise.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"

#ifndef VESPRA_VERSION
#error "VESPRA_VERSION must be defined by the build"
#endif

namespace vespra::plot {

namespace {

// Runs the command in a fixed order: parse checks the arguments, place resolves each named output
// file and onefile rejects two outputs that meet in one file. Only then is the result loaded, and
// the SVG, PNG and CSV are built in memory before the first of them is written. An empty
// OutputTarget beside a requested name stands for standard output, both in onefile and in the
// final write. Wrong usage travels as a Usage exception and ends with status 2, while a
// std::exception ends with status 1.
constexpr const char* usage = "usage: vespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]";
// The help text spells this number out by itself, so a change here needs one there too.
constexpr std::size_t maxunit = 12;  // characters of a unit name; longer ones crowd the labels

// The version is pasted in by joining adjacent literals, so VESPRA_VERSION has to be a string
// literal.
constexpr const char* helptext =
    "usage: vespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]\n"
    "\n"
    "Draws a VESPRA result file (10 or 14 columns) as a standalone SVG picture:\n"
    "the bias-corrected spectrum Gxx_corr, the uncorrected Gxx, the theoretical\n"
    "AR(1) spectrum Gred_th, the 90, 95 and 99 % chi-square levels (dashed), the\n"
    "95 and 99 % Monte-Carlo levels when present (dotted) and the critical level\n"
    "for a search of the whole spectrum (dash-dotted: Gred_th times the header's\n"
    "scaling factor; red noise alone passes it about hifac/2 times per spectrum)\n"
    "on a logarithmic power axis against frequency, with the\n"
    "period along the top. Frequencies where Gxx_corr exceeds the 95 % chi-square\n"
    "level are shaded and marked; the strongest peaks are labelled with their\n"
    "period and listed beside the plot with their ratio to the 95 % level and\n"
    "whether they also pass the critical level.\n"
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
    "  --log-frequency    log frequency axis, from the first frequency above 0\n"
    "  --unit NAME        the record's time unit (1 to 12 characters) for the\n"
    "                     labels, e.g. kyr: \"frequency (1/kyr)\", \"period (kyr)\",\n"
    "                     \"period 41.2 kyr\"\n"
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

// Not derived from std::exception, so the general handler does not catch it: both try blocks in
// plotmain need their own handler for it.
struct Usage {
  std::string message;  // the whole line
};

[[noreturn]] void usageerror(const std::string& what) {
  throw Usage{"vespra-plot: " + what + " (vespra-plot --help lists the options)"};
}

// Keeps the dot and looks at the last extension only, so "a.svg.png" gives ".png". A name like "-"
// has none and passes both name checks below.
std::string extension(const std::string& name) { return lower(std::filesystem::path(name).extension().string()); }

// Refuses just these two extensions; a name with another one, or with none, is accepted and still
// receives SVG.
void checksvgname(const std::string& name) {
  const std::string ext = extension(name);
  if (ext == ".png") throw Usage{"vespra-plot: " + name + ": the picture is SVG; for a PNG use --png " + name};
  if (ext == ".pdf") throw Usage{"vespra-plot: " + name + ": the picture is SVG; give a name ending in .svg"};
}

void checkpngname(const std::string& name) {
  const std::string ext = extension(name);
  if (ext == ".svg" || ext == ".pdf") throw Usage{"vespra-plot: " + name + ": --png writes PNG; give a name ending in .png"};
}

// Counts characters, not bytes, against maxunit, and refuses control characters wherever they
// stand in the name.
void checkunit(const std::string& unit) {
  std::size_t chars = 0;
  bool control = false;
  // The bytes must be unsigned: as negative signed values, those from 0x80 up would count as
  // control characters.
  for (unsigned char c : unit) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "µs", three bytes
    // long, counts as 2.
    chars += (c & 0xC0) != 0x80;
    control = control || c < 0x20 || c == 0x7F;
  }
  if (chars == 0 || chars > maxunit || control)
    usageerror("--unit takes a name of 1 to " + std::to_string(maxunit) + " characters");
}

// An unset optional means that the output was not named on the command line; plotmain may still
// choose a default name for the SVG.
struct Command {
  std::string input;
  std::optional<std::string> output;  // the SVG; "-": standard output
  std::optional<std::string> png;     // the PNG; "-": standard output
  std::optional<std::string> peaks;   // the CSV table of peaks; "-": standard output
  PlotOptions options;
};

// The command line; nullopt when help or the version was printed.
std::optional<Command> parse(const std::vector<std::string>& args, std::ostream& out) {
  Command c;
  std::vector<std::string> operands;
  bool optionsended = false;
  // The -o name is kept apart from the operands until the loop ends, so a clash with OUTPUT is
  // found in whichever order they come.
  std::optional<std::string> named;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves the loop past it, so it is not read as an option itself:
    // "-o --png" names a file called "--png".
    const auto value = [&](const char* what) -> const std::string& {
      if (i + 1 == args.size()) usageerror(a + " needs " + what);
      return args[++i];
    };
    // A lone "-" is an operand, since it names standard output, and after "--" everything is.
    if (optionsended || a == "-" || a.empty() || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      optionsended = true;
    } else if (a == "-h" || a == "--help") {
      // Returns at once: later arguments are not looked at and no operand is needed, but a mistake
      // before this option is still reported.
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
    } else if (a == "--log-frequency") {
      c.options.logfrequency = true;
    } else if (a == "--unit") {
      c.options.unit = value("a name");
      checkunit(c.options.unit);
    } else {
      usageerror("unknown option " + a);
    }
  }
  if (operands.empty()) throw Usage{usage};
  if (operands.size() > 2) usageerror("too many arguments");
  if (operands.size() == 2 && named) usageerror("the picture is named twice, by -o and by OUTPUT");
  c.input = operands[0];
  if (operands.size() == 2) c.output = operands[1];
  if (named) c.output = named;
  if (c.output) checksvgname(*c.output);
  if (c.png) checkpngname(*c.png);
  // Each comparison adds 0 or 1. Only the literal "-" is counted here; a name such as /dev/stdout
  // that leads to the same place is left to onefile.
  const int tostdout = (c.output && *c.output == "-") + (c.png && *c.png == "-") + (c.peaks && *c.peaks == "-");
  if (tostdout > 1) usageerror("only one output can go to standard output");
  return c;
}

// Where a picture goes, as the analysis places its result file: a regular
// file is replaced whole by the rename of a temporary beside it, a symlink
// is followed to its target, and a device, FIFO or socket (/dev/null, a
// named pipe, /dev/stdout on a pipe or terminal) is written in place.
OutputTarget place(const std::filesystem::path& in, const std::string& name) {
  OutputTarget t;
  struct stat st {};
  // /dev/stdout and /dev/fd/N lead to a pipe through links that name no
  // file; the kernel's own resolution finds what they stand for.
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    t.name = t.path = name;
    t.through = true;
    // Asks for permission without opening, because opening a FIFO for writing would wait for a
    // reader. AT_EACCESS tests the effective user and group, which are the ones an open would use.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) throw PlotError("cannot write " + name + ": " + std::strerror(errno));
    return t;
  }
  // An empty text means success, with t filled in; otherwise the text is the reason for the
  // message.
  if (const std::string why = resolve_output(name, true, t); !why.empty())
    throw PlotError("cannot write " + name + ": " + why);
  std::error_code ec;
  // Compares the files and not their names, so a link to the result file is refused too. With the
  // error code, an output that does not exist yet gives false instead of an exception.
  if (std::filesystem::equivalent(in, t.path, ec)) throw PlotError("output " + name + " would replace the result file");
  return t;
}

// Whether the two pictures would land in one file: standard output, named
// as "-" (no target) or through a name that leads to it, or one file reached
// by two names.
bool onefile(const std::optional<OutputTarget>& a, const std::optional<OutputTarget>& b) {
  // Without a target the open standard output itself is examined, so a shell redirection into the
  // same file is noticed.
  const auto identity = [](const std::optional<OutputTarget>& t, struct stat& st) {
    return t ? ::stat(t->path.c_str(), &st) == 0 : ::fstat(STDOUT_FILENO, &st) == 0;
  };
  struct stat sa {}, sb {};
  // Inode numbers repeat between file systems, so the device has to match as well.
  if (identity(a, sa) && identity(b, sb)) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Standard output is already open, so it cannot be the file that the other name has yet to
  // create.
  if (!a || !b) return false;
  // Neither exists yet: the same path once resolved.
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  // Resolves the part of the path that exists and normalises the rest, so "a.svg" and "./a.svg"
  // agree. A path that cannot be resolved counts as different.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a->path, ec1), ec1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b->path, ec2), ec2);
  return !ec1 && !ec2 && pa == pb;
}

}  // namespace

std::filesystem::path defaultoutput(const std::filesystem::path& result) {
  std::filesystem::path p = result;
  // Replacing ".svg" by itself would give back the result file's own name, so "x.svg" becomes
  // "x.svg.svg" instead.
  if (p.has_extension() && p.extension() != ".svg") return p.replace_extension(".svg");
  p += ".svg";
  return p;
}

int plotmain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<Command> c;
  try {
    c = parse(args, out);
  } catch (const Usage& u) {
    err << printable(u.message) << '\n';
    return 2;
  }
  // Help or the version has been printed, and that counts as success.
  if (!c) return 0;
  try {
    namespace fs = std::filesystem;
    const fs::path in = c->input;
    // The SVG goes where it is named, else to the default name unless only
    // a PNG was asked for.
    std::optional<std::string> svgto = c->output;
    // A request for the peaks alone holds back the default SVG just as --png does.
    if (!svgto && !c->png && !c->peaks) svgto = defaultoutput(in).string();
    // Every file is resolved before the work, so a picture that could not be
    // written is refused before anything is drawn.
    std::optional<OutputTarget> svgfile, pngfile, peaksfile;
    if (svgto && *svgto != "-") svgfile = place(in, *svgto);
    if (c->png && *c->png != "-") pngfile = place(in, *c->png);
    if (c->peaks && *c->peaks != "-") peaksfile = place(in, *c->peaks);
    // The name is kept beside its target because an empty target alone cannot tell an output that
    // was not requested from one that goes to standard output.
    const std::pair<const std::optional<std::string>*, const std::optional<OutputTarget>*> named[] = {
        {&svgto, &svgfile}, {&c->png, &pngfile}, {&c->peaks, &peaksfile}};
    const char* const what[] = {"the SVG", "the PNG", "the peaks"};
    // Takes each pair once: SVG with PNG, SVG with peaks, PNG with peaks.
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = a + 1; b < 3; ++b)
        if (*named[a].first && *named[b].first && onefile(*named[a].second, *named[b].second))
          usageerror(std::string(what[a]) + " (" + **named[a].first + ") and " + what[b] + " (" +
                     **named[b].first + ") would go to one file");
    const ParsedResult result = loadresult(in);
    // The SVG is also the source of the PNG, so it is built even when only the PNG is wanted.
    const std::string svg = svgto || c->png ? plotsvg(result, c->options) : std::string();
    const std::string png = c->png ? rasterise(svg) : std::string();
    const std::string peaks = c->peaks ? peakscsv(result) : std::string();
    // Both pictures are complete before either is written.
    const auto put = [&](const std::optional<OutputTarget>& file, const std::string& content) {
      if (!file) {
        // The flush brings a write error to light before the stream is tested; otherwise it could
        // appear after status 0 was returned.
        out << content << std::flush;
        if (!out) throw PlotError("cannot write the picture to standard output");
        return;
      }
      SafeWriter w(*file);
      w.write(content);
      // The file counts as written only once commit returns true.
      if (!w.commit()) throw PlotError("cannot write " + file->name + ": " + w.reason());
    };
    // Written one after another: when a later output fails, those before it have already been put
    // out.
    if (svgto) put(svgfile, svg);
    if (c->png) put(pngfile, png);
    if (c->peaks) put(peaksfile, peaks);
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
