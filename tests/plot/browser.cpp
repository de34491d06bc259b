// SPDX-License-Identifier: MIT
#include "plot/browser.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace vespra::plot::test {

namespace {

// The page: no margin, the SVG inline at its own size, and a script that
// writes one line per measured element into <pre id="geometry">. Inline
// scripts run after the parser has built the SVG above them, and asking for
// an extent lays the page out first.
constexpr const char* script = R"(<pre id="geometry"></pre>
<script>
const out = [];
const box = e => { const b = e.getBoundingClientRect();
  return [b.left, b.top, b.right, b.bottom].map(v => v.toFixed(3)).join(' '); };
const one = (name, sel) => { const e = document.querySelector(sel); out.push(name + ' ' + (e ? box(e) : 'none')); };
one('svg', 'svg'); one('frame', 'svg rect.frame'); one('legend', 'svg g.legend'); one('list', 'svg g.peak-list');
document.querySelectorAll('svg text').forEach(t => {
  const g = t.parentElement.closest('g[class]');
  const cls = t.getAttribute('class') || '-';
  out.push('text ' + cls + ' ' + (g ? g.getAttribute('class') : '-') + ' ' + box(t) + ' ' +
           t.textContent.replace(/\s+/g, ' '));
});
document.getElementById('geometry').textContent = out.join('\n');
</script>
)";

// Takes four numbers in the order the page script writes them: left, top, right, bottom. The
// stream is left just behind the fourth, so a caller can go on reading the rest of the line.
Extent extent(std::istringstream& in) {
  Extent e;
  in >> e.x0 >> e.y0 >> e.x1 >> e.y1;
  return e;
}

}  // namespace

// Walks PATH directory by directory and tries both names in each, so a chromium-browser in an
// earlier directory wins over a chromium in a later one. An unset PATH is treated as an empty one
// and gives "".
std::string findchromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path p = fs::path(dir) / name;
      if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
    }
  return "";
}

// The workdir must exist already, as mkdtemp creates only the last part of the path. Output and
// log have fixed names, so a second run in the same workdir overwrites those of the first.
std::string runchromium(const std::string& chromium, const std::vector<std::string>& args, const std::string& url,
                        const fs::path& workdir) {
  // A fresh profile for every start.
  std::string name = (workdir / "profileXXXXXX").string();
  // mkdtemp writes the chosen letters over the six X's in place, hence the writable string and the
  // copy into profile only afterwards.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a profile in " + workdir.string());
  const fs::path profile = name;
  const fs::path out = workdir / "chromium.out", log = workdir / "chromium.log";
  // When the 120 seconds run out, timeout itself exits with 124, which then shows up below as
  // "chromium exit 124".
  std::string cmd = "timeout 120 " + vespra::test::shellquote(chromium) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" +
                    vespra::test::shellquote(profile.string());
  if (::geteuid() == 0) cmd += " --no-sandbox";  // the sandbox refuses to run as root
  // Appended piece by piece: GCC 12 warns falsely on "literal" + temporary.
  for (const std::string& a : args) (cmd += ' ') += vespra::test::shellquote(a);
  (cmd += ' ') += vespra::test::shellquote(url);
  (cmd += " >") += vespra::test::shellquote(out.string());
  (cmd += " 2>") += vespra::test::shellquote(log.string());
  const int w = std::system(cmd.c_str());
  // system returns a wait status, not an exit code; -1 stands for a shell that did not exit
  // normally.
  const int status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  if (status != 0) {
    // The shell reports a browser killed by a signal as 128 + its number.
    std::string what = "chromium exit " + std::to_string(status);
    // Status 133, for example, is 133 - 128 = signal 5, "Trace/breakpoint trap" on Linux. The
    // bounds let signals 1 to 64 through.
    if (status > 128 && status < 128 + 65) {
      what += " (";
      what += ::strsignal(status - 128);
      what += ')';
    }
    // browserstartproblem cuts the message at this ":\n" to drop the log, so the separator must
    // stay the same in both places.
    throw std::runtime_error(what + ":\n" + vespra::test::readfile(log));
  }
  return vespra::test::readfile(out);
}

std::string browserstartproblem(const std::string& chromium) {
  // The static is initialised by the first call alone; later calls get the same answer, even with
  // another chromium path.
  static const std::string why = [&chromium] {
    std::string dir = (fs::temp_directory_path() / "vespra-browserXXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return std::string("cannot make a directory for its profile");
    std::string problem;
    try {
      runchromium(chromium, {"--dump-dom"}, "about:blank", dir);
    } catch (const std::runtime_error& e) {
      problem = e.what();
      // Leaves, say, "chromium exit 133 (Trace/breakpoint trap)". A message without ":\n" is kept
      // whole, since find then returns npos.
      problem = problem.substr(0, problem.find(":\n"));
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing and hiding the answer.
    fs::remove_all(dir, ec);
    return problem;
  }();
  return why;
}

Layout measure(const std::string& chromium, const std::string& svg, const fs::path& workdir) {
  std::string inline_svg = svg;
  // An XML declaration belongs only at the start of an XML document, and here the SVG lands in the
  // middle of an HTML body.
  if (inline_svg.rfind("<?xml", 0) == 0) inline_svg.erase(0, inline_svg.find("?>") + 2);
  const fs::path page = fs::absolute(workdir / "measure.html");
  {
    // The enclosing block closes the stream, so the page is fully on disk before the browser opens
    // it.
    std::ofstream f(page, std::ios::binary);
    f << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{margin:0}</style></head><body>"
      << inline_svg << script << "</body></html>\n";
  }
  const std::string dom = runchromium(chromium, {"--dump-dom"}, "file://" + page.string(), workdir);
  const std::string open = "<pre id=\"geometry\">";
  // The dump escapes "<" inside the texts, so the first "</pre>" after the opening tag is the real
  // end of the list.
  const auto a = dom.find(open), b = dom.find("</pre>", a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) throw std::runtime_error("no geometry in the page:\n" + dom);
  Layout lay;
  std::istringstream lines(dom.substr(a + open.size(), b - a - open.size()));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "text") {
      // A line reads: text, class, group, four numbers, content. From "text tick axis 1.000 2.000
      // 9.000 5.000 50 %" the box takes the numbers and the content becomes "50 %".
      Layout::Text t;
      in >> t.cls >> t.group;
      t.box = extent(in);
      std::getline(in >> std::ws, t.content);
      lay.texts.push_back(t);
    } else {
      std::string first;
      // The word after the name is either "none" or the first coordinate. The position is kept so
      // that the coordinate can be read again as x0.
      const auto pos = in.tellg();
      in >> first;
      if (first == "none") throw std::runtime_error("the page has no " + kind);
      in.seekg(pos);
      const Extent e = extent(in);
      if (kind == "svg") lay.svg = e;
      else if (kind == "frame") lay.frame = e;
      else if (kind == "legend") lay.legend = e;
      else if (kind == "list") lay.list = e;
    }
  }
  return lay;
}

}  // namespace vespra::plot::test
