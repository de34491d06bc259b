// SPDX-License-Identifier: MIT
// Shared test helpers: a scratch working directory and diagnostics whose
// streams are captured in strings.
#pragma once

#include <cstring>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "output/diagnostics.h"

namespace vespra::test {

// Creates a fresh directory, makes it the working directory for the life of
// the object and removes it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Whether two float arrays hold the same bits (NaNs and signed zeros too).
inline bool samebits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Diagnostics writing to in-memory streams.
struct CapturedDiagnostics {
  std::ostringstream console, log, err;
  Diagnostics diag;
  CapturedDiagnostics();
  CapturedDiagnostics(const CapturedDiagnostics&) = delete;
  CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;
};

void writefile(const std::filesystem::path& p, const std::string& content);
std::string readfile(const std::filesystem::path& p);
std::vector<std::string> splitlines(const std::string& text);
// s in single quotes for the shell, each quote in it written as '\''.
std::string shellquote(const std::string& s);

}  // namespace vespra::test
