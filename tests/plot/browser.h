// SPDX-License-Identifier: MIT
// Headless Chromium for the rendering tests: a screenshot of a picture, and
// the rendered extents of its texts, legend and frame as the browser lays
// them out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vespra::plot::test {

// The chromium executable on PATH, or "" when there is none.
std::string findchromium();

// Why the installed browser cannot start here, "" when it starts: a start on
// an empty page that fails (killed by "Trace/breakpoint trap" under an
// address-space limit, as on many cluster login nodes). Tried once.
std::string browserstartproblem(const std::string& chromium);

// Skips the calling test when VESPRA_SKIP_BROWSER=1 or, with the reason,
// when the browser cannot start here; fails it when there is no chromium.
// Use as: BROWSER_OR_SKIP(chromium);
#define BROWSER_OR_SKIP(var)                                                                                 \
  if (const char* skip_ = std::getenv("VESPRA_SKIP_BROWSER"); skip_ && std::string(skip_) == "1")            \
    GTEST_SKIP() << "VESPRA_SKIP_BROWSER=1";                                                                 \
  const std::string var = ::vespra::plot::test::findchromium();                                              \
  ASSERT_FALSE(var.empty()) << "chromium is not installed: run scripts/setup-browser.sh (as root), "         \
                               "or set VESPRA_SKIP_BROWSER=1 to skip this test";                             \
  if (const std::string why_ = ::vespra::plot::test::browserstartproblem(var); !why_.empty())                \
  GTEST_SKIP() << "the browser cannot start here: " << why_

// Runs chromium headless on `url` with `args` (e.g. --screenshot=...), with
// a fresh profile under `workdir`; returns what it printed on stdout. Throws
// std::runtime_error naming the exit status and the log when it fails.
std::string runchromium(const std::string& chromium, const std::vector<std::string>& args, const std::string& url,
                        const std::filesystem::path& workdir);

struct Extent {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the browser made of an SVG document shown at its own size in the
// top left corner of a page.
struct Layout {
  Extent svg, frame, legend, list;
  struct Text {
    std::string cls;    // the text's class, "-" when it has none
    std::string group;  // the class of its nearest classed group
    std::string content;
    Extent box;
  };
  std::vector<Text> texts;
};

Layout measure(const std::string& chromium, const std::string& svg, const std::filesystem::path& workdir);

}  // namespace vespra::plot::test
