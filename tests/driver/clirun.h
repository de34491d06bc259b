// SPDX-License-Identifier: MIT
// Runs the real executable in the current directory and collects what a user
// sees: exit status, standard output, standard error and the log file.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace vespra::test {

struct CliRun {
  int status = -1;
  std::string out, err, log;
  bool logkept = false;
};

// `env` is put before the command as it stands (NAME=value ...).
inline CliRun runcli(const std::vector<std::string>& args, const std::string& env = "") {
  namespace fs = std::filesystem;
  std::string cmd = env.empty() ? shellquote(VESPRA_EXE) : env + " " + shellquote(VESPRA_EXE);
  for (const auto& a : args) {
    cmd.push_back(' ');
    cmd.append(shellquote(a));
  }
  cmd += " > stdout.txt 2> stderr.txt";
  const int rc = std::system(cmd.c_str());
  CliRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = readfile("stdout.txt");
  r.err = readfile("stderr.txt");
  r.logkept = fs::exists("vespra.log");
  if (r.logkept) r.log = readfile("vespra.log");
  fs::remove("stdout.txt");
  fs::remove("stderr.txt");
  return r;
}

}  // namespace vespra::test
