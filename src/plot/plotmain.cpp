#include "plot/plotmain.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "plot/resultfile.h"
#include "plot/spectrumplot.h"

namespace vespra::plot {

namespace {

constexpr const char* usage = "usage: vespra-plot RESULT_FILE [OUTPUT.svg]";

constexpr const char* helptext =
    "usage: vespra-plot RESULT_FILE [OUTPUT.svg]\n"
    "\n"
    "Draws a VESPRA result file (10 or 14 columns) as a standalone SVG picture:\n"
    "the bias-corrected spectrum Gxx_corr, the uncorrected Gxx, the theoretical\n"
    "AR(1) spectrum Gred_th and the 90, 95 and 99 % chi-square levels (and the\n"
    "95 and 99 % Monte-Carlo levels when present) on a logarithmic power axis\n"
    "against frequency, with the period along the top. Frequencies where\n"
    "Gxx_corr exceeds the 95 % chi-square level are shaded, marked and listed.\n"
    "\n"
    "OUTPUT.svg defaults to RESULT_FILE with its extension replaced by .svg\n"
    "(example.out -> example.svg), or with .svg appended when it has none.\n"
    "The zero-frequency row (infinite period) is not drawn; zero, negative or\n"
    "non-finite values in any other row of a drawn column are an error.\n";

}  // namespace

std::filesystem::path defaultoutput(const std::filesystem::path& result) {
  std::filesystem::path p = result;
  if (p.has_extension() && p.extension() != ".svg") return p.replace_extension(".svg");
  p += ".svg";
  return p;
}

void writeatomic(const std::filesystem::path& path, const std::string& content) {
  namespace fs = std::filesystem;
  const std::string failed = "cannot write " + path.string();
  std::random_device rd;
  fs::path tmp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 20 && !f; ++attempt) {
    std::string name(1, '.');
    name += path.filename().string();
    name += ".tmp";
    name += std::to_string(rd() % 1000000);
    tmp = path;
    tmp.replace_filename(name);
    f = std::fopen(tmp.c_str(), "wbx");  // exclusive: never reuse someone's file
    if (!f && errno != EEXIST) break;
  }
  if (!f) throw PlotError(failed);
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (written && closed) fs::rename(tmp, path, ec);
  if (!written || !closed || ec) {
    fs::remove(tmp, ec);
    throw PlotError(failed);
  }
}

int plotmain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << helptext;
    return 0;
  }
  if (args.empty() || args.size() > 2) {
    err << usage << '\n';
    return 2;
  }
  try {
    const std::filesystem::path in = args[0];
    const std::filesystem::path target = args.size() == 2 ? std::filesystem::path(args[1]) : defaultoutput(in);
    std::error_code ec;
    if (std::filesystem::equivalent(in, target, ec))
      throw PlotError("output " + target.string() + " would replace the result file");
    const ResultFile r = loadresult(in);
    writeatomic(target, plotsvg(r));
    return 0;
  } catch (const std::exception& e) {
    err << "vespra-plot: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace vespra::plot
