// The picture in a real browser: headless Chromium renders the SVG written
// by the executable to a PNG, which is decoded and must show the plot.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "plot/fixture.h"
#include "plot/png.h"
#include "support/testsupport.h"

using namespace vespra::plot::test;
namespace fs = std::filesystem;

namespace {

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

int run(const std::string& cmd) {
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// Pixels within `tol` (per channel) of a colour, and how many of them lie
// inside a rectangle.
struct Count {
  long all = 0, inside = 0;
};
Count colour(const Image& img, int r, int g, int b, int tol, int x0, int y0, int x1, int y1) {
  Count c;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto* p = img.at(x, y);
      if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) {
        ++c.all;
        c.inside += x >= x0 && x <= x1 && y >= y0 && y <= y1;
      }
    }
  return c;
}

}  // namespace

TEST(PlotBrowser, ChromiumDrawsThePlot) {
  if (const char* skip = std::getenv("VESPRA_SKIP_BROWSER"); skip && std::string(skip) == "1")
    GTEST_SKIP() << "VESPRA_SKIP_BROWSER=1";
  const std::string chromium = findchromium();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed: run scripts/setup-browser.sh (as root), "
                                    "or set VESPRA_SKIP_BROWSER=1 to skip this test";

  vespra::test::ScratchDir dir;
  vespra::test::writefile("core.out", resulttext(redspectrum(300, 0.5f, {40, 120}, true, 11)));
  ASSERT_EQ(run(std::string("'") + VESPRA_PLOT_EXE + "' core.out"), 0);
  ASSERT_TRUE(fs::exists("core.svg"));

  const fs::path svg = fs::absolute("core.svg"), png = fs::absolute("core.png");
  fs::create_directory("profile");
  std::string cmd = "timeout 120 '" + chromium +
                    "' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir='" +
                    fs::absolute("profile").string() + "' --screenshot='" + png.string() + "' --window-size=800,500";
  if (::geteuid() == 0) cmd += " --no-sandbox";  // the sandbox refuses to run as root
  cmd += " 'file://" + svg.string() + "' >chromium.log 2>&1";
  const int status = run(cmd);
  ASSERT_TRUE(fs::exists(png)) << "no screenshot; chromium exit " << status << ":\n"
                               << vespra::test::readfile("chromium.log");

  const Image img = decodepng(vespra::test::readfile(png));
  ASSERT_EQ(img.width, 800);
  ASSERT_EQ(img.height, 500);

  // Not blank: a fair share of the canvas is drawn, but not all of it.
  long drawn = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto* p = img.at(x, y);
      drawn += p[0] < 235 || p[1] < 235 || p[2] < 235;
    }
  const double share = static_cast<double>(drawn) / (800.0 * 500.0);
  EXPECT_GT(share, 0.02);
  EXPECT_LT(share, 0.6);

  // The lines are in their colours, inside the plot frame (78..780 x 80..425).
  const Count blue = colour(img, 0x1f, 0x3a, 0x93, 40, 78, 80, 780, 425);   // Gxx_corr
  const Count red = colour(img, 0xd6, 0x27, 0x28, 40, 78, 80, 780, 425);    // Gred_th
  const Count marker = colour(img, 0xff, 0xb3, 0x00, 30, 78, 80, 780, 425);  // peak markers
  const Count dark = colour(img, 0x22, 0x22, 0x22, 50, 0, 0, 799, 499);      // text, ticks, frame
  EXPECT_GT(blue.all, 300);
  EXPECT_GT(red.all, 150);
  EXPECT_GT(marker.all, 30);
  EXPECT_GT(dark.all, 1500);
  EXPECT_EQ(blue.inside, blue.all);
  EXPECT_EQ(red.inside, red.all);
  // Text above the frame (title, period axis) and below it (frequency axis).
  EXPECT_GT(colour(img, 0x22, 0x22, 0x22, 60, 0, 0, 799, 75).all, 200);
  EXPECT_GT(colour(img, 0x22, 0x22, 0x22, 60, 0, 430, 799, 499).all, 200);
}
