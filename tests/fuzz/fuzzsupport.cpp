// SPDX-License-Identifier: MIT
#include "fuzz/fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vespra::fuzz {

namespace {
std::string g_scratch;  // removed at exit
void remove_scratch() {
  std::error_code ec;
  // Steps out of the directory before deleting it; the error_code overloads keep a failure from
  // throwing while the process exits.
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(g_scratch, ec);
}
}  // namespace

void enter_scratch_directory() {
  static bool entered = false;
  if (entered) return;
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/vespra-fuzz-XXXXXX" : "/tmp/vespra-fuzz-XXXXXX";
  // mkdtemp fills in the X characters in place, so pattern then holds the real name that g_scratch
  // keeps for the removal.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("vespra fuzz: scratch directory");
    std::abort();
  }
  entered = true;
  g_scratch = pattern;
  std::atexit(remove_scratch);
}

}  // namespace vespra::fuzz
