#include "output/atomicfile.h"

#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace vespra {

bool write_atomically(const std::filesystem::path& target, std::string_view content) {
  namespace fs = std::filesystem;
  // A new temporary file in the same directory, so that the rename that
  // publishes it is atomic; "x" never reuses an existing file.
  std::random_device rd;
  fs::path tmp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
    std::string tmpname(1, '.');
    tmpname += target.filename().string();
    tmpname += '.';
    tmpname += suffix;
    tmpname += ".tmp";
    tmp = target.parent_path() / tmpname;
    f = std::fopen(tmp.c_str(), "wx");
    if (f == nullptr && !fs::exists(tmp)) break;  // not a name clash: the directory is unusable
  }
  if (f == nullptr) return false;

  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) fs::rename(tmp, target, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace vespra
