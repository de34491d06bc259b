// SPDX-License-Identifier: MIT
#include "support/testsupport.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace vespra::test {

// Gives tests a private working directory, diagnostics captured in strings, and helpers for whole
// files, shell quoting and line splitting.
ScratchDir::ScratchDir() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("vespra-test-" + std::to_string(rd()));
    // False means the directory already exists, so the loop draws another number; other failures
    // throw.
    if (fs::create_directory(p)) {
      dir_ = p;
      fs::current_path(dir_);
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Step out before deleting; the error_code overloads keep the destructor from throwing.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(dir_, ec);
}

CapturedDiagnostics::CapturedDiagnostics() {
  // These point into this very object, so a copy would still write to the original's streams.
  diag.console = &console;
  diag.log = &log;
  diag.err = &err;
}

void writefile(const std::filesystem::path& p, const std::string& content) {
  // Binary mode keeps newlines untranslated.
  std::ofstream f(p, std::ios::binary);
  f << content;
}

std::string readfile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string shellquote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Close, escaped quote, reopen: it's becomes 'it'\''s'.
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // "a\n\nb" gives a, an empty line and b; a final newline adds no extra line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace vespra::test
