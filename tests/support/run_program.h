// Runs a program to its end and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace velotest {

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally (a signal, or it could not be started)
  std::string out;
  std::string err;
};

// argv[0] is the program (looked up in PATH); env entries "NAME=value" are added to the environment;
// its standard input is /dev/null.
ProgramResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace velotest
