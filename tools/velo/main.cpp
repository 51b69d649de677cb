/*
 * Dispatches on argv[1] through a table of commands. The chosen handler gets argv shifted by one,
 * so the command name is its argv[0]. No arguments and unknown names exit with 2 after the usage
 * text on stderr. help, --help and -h print it to stdout and exit with 0.
 */
#include <cstdio>
#include <cstring>
#include <iterator>

#include "commands.h"

namespace {

// The help entry has no handler: main answers it before the table search, and the search loop
// skips it, but print_usage still lists it.
const velo::Command commands[] = {
    {"find", "search for devices and list them", run_find},
    {"setup", "send new network settings to a device", run_setup},
    {"defaults", "ask a device to restore its default settings", run_defaults},
    {"relay", "work through the setup relay's control port: find, setup, log", run_relay},
    {"xml", "read and write devices' values and setup documents over HTTP", run_xml},
    {"batch", "configure many devices from a CSV file: plan, apply", run_batch},
    {"watch", "search again and again; print devices that appear, change or vanish", run_watch},
    {"help", "show this help", nullptr},
};

void print_usage(FILE* out) {
  std::fprintf(out,
               "usage: velo COMMAND [ARGS...]\n"
               "Finds and configures Velo devices on the local network.\n\n"
               "commands:\n");
  // Command names are padded to 12 columns so the summaries line up.
  for (const auto& command : commands) std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
  std::fprintf(out, "\n'velo COMMAND --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  const char* name = argv[1];
  if (!std::strcmp(name, "help") || !std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
    print_usage(stdout);
    return 0;
  }
  for (const auto& command : commands) {
    // The table is searched in order and the first matching name wins.
    if (command.run && !std::strcmp(command.name, name)) return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "velo: unknown command '%s'\n", name);
  print_usage(stderr);
  return 2;
}
