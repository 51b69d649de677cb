#pragma once

// Every command group of velo: gets the arguments after its own name and
// returns the process exit status (0 success, 1 failure, 2 bad usage).
// Groups are added here and in the table of main.cpp.
namespace velo {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

}  // namespace velo

int run_find(int argc, char** argv);
int run_setup(int argc, char** argv);
int run_defaults(int argc, char** argv);
int run_relay(int argc, char** argv);
int run_xml(int argc, char** argv);
int run_batch(int argc, char** argv);
int run_watch(int argc, char** argv);
