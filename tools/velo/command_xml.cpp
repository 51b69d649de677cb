// velo xml: reads and writes a device's values and setup documents over HTTP
// through the SDK's XML engine, for one device or a group of up to 500.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "host_port.h"
#include "login.h"
#include "own_sensors.h"
#include "velxml.h"

namespace {

// Shared by --help, which prints it to stdout, and by every usage error, which prints it to
// stderr.
constexpr const char* usage_text =
    "usage: velo xml values HOST[:PORT] [--json] [--user USER]\n"
    "       velo xml get-setup HOST[:PORT] [-o FILE] [--user USER]\n"
    "       velo xml put-setup HOST[:PORT] FILE [--own-sensors-only] [--user USER]\n"
    "       velo xml group values|setup --hosts FILE [--json] [--user USER]\n"
    "Reads a device's live values or its setup document over HTTP, or sends a setup\n"
    "document to it. The port defaults to 80. With --user the password is asked for\n"
    "(read from standard input when it is not a terminal). A hosts file holds one\n"
    "HOST[:PORT] per line (at most 500; empty lines and lines starting with # are skipped).\n"
    "  --json               print JSON instead of tables\n"
    "  -o FILE              write the setup document to FILE instead of standard output\n"
    "  --own-sensors-only   leave out sensor entries the device does not have\n"
    "  --timeout SECONDS    how long to wait for the device(s) (default 30, groups 15 per device)\n";

// The parsed command line. positional holds the words that are not options, in order. A timeout of
// 0 means none was given: run_xml sets 30 for single devices, and group_command uses 10 + 15 per
// host.
struct Options {
  std::vector<std::string> positional;
  bool json = false;
  bool own_sensors_only = false;
  std::string output, hosts, user, password;
  int timeout = 0;
};

// A device address; the port is 80 unless HOST:PORT names another.
struct Target {
  std::string host;
  int port = 80;
};

// Leaves target unchanged when the text is not HOST[:PORT].
bool parse_target(const std::string& text, Target& target) {
  const auto parsed = velo::parse_host_port(text, 80);
  if (!parsed) return false;
  target = {parsed->host, parsed->port};
  return true;
}

// "message (code)" of the engine's error record of a module or group device.
std::string error_text(const vel_error& error) {
  return std::string(error.message) + " (" + std::to_string(error.code) + ")";
}

// Reads the engine's error record for a module or group id and formats it with error_text.
std::string module_error(int32_t id) {
  vel_error error{};
  velxml_error(id, &error);
  return error_text(error);
}

// Runs the XML engine for the duration of one command.
struct Engine {
  bool started = velxml_init() == 0;
  ~Engine() {
    velxml_count_ref2zero();
    velxml_uninit();
  }
};

// The same user and password serve both reading and writing. snprintf truncates to each field, but
// run_xml already refuses names and passwords of VELXML_AUTHENTICATE_MAX characters or more, and
// without --user all four fields are empty.
velxml_settings credentials(const Options& options) {
  velxml_settings settings{};
  std::snprintf(settings.get_user, sizeof settings.get_user, "%s", options.user.c_str());
  std::snprintf(settings.get_password, sizeof settings.get_password, "%s", options.password.c_str());
  std::snprintf(settings.set_user, sizeof settings.set_user, "%s", options.user.c_str());
  std::snprintf(settings.set_password, sizeof settings.set_password, "%s", options.password.c_str());
  return settings;
}

// Opens a module for the target and waits until it runs; prints why not.
int32_t open_module(const Target& target, const Options& options) {
  velxml_settings settings = credentials(options);
  // Opening is asynchronous: the id is valid only once the module reaches the running state, which
  // is waited for up to 5 seconds.
  int32_t id = velxml_open(target.host.c_str(), target.port, &settings, nullptr);
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) {
    std::fprintf(stderr, "velo xml: cannot open %s: %s\n", target.host.c_str(),
                 module_error(id < 0 ? 0 : id).c_str());
    return -1;
  }
  return id;
}

// Carries out one request and waits for it; prints the reason of a failure.
bool run_request(int32_t id, int32_t (*request)(int32_t), int32_t kind, int seconds, const Target& target) {
  // request starts the action (for example velxml_get_values), and kind is the action waited for
  // within seconds; either step failing returns the module's error.
  if (request(id) != 0 || velxml_wait_finish(id, kind, seconds) != 0) {
    std::fprintf(stderr, "velo xml: %s: %s\n", target.host.c_str(), module_error(id).c_str());
    return false;
  }
  return true;
}

using Json = nlohmann::ordered_json;

Json device_json(const velxml_values& v) {
  return {{"name", v.Root_Agent_DeviceName}, {"model", v.Root_Agent_Model}, {"version", v.Root_Agent_Version},
          {"mac", v.Root_Agent_MAC},         {"date", v.Root_Time_Date},    {"time", v.Root_Time_Time}};
}

Json values_json(const velxml_values& v, const velxml_values_counts& c) {
  Json sensors = Json::array(), inputs = Json::array(), outputs = Json::array();
  // Each loop stops at the smaller of the reported count and the array capacity, so a count larger
  // than the arrays is never read past.
  for (int i = 0; i < c.SenSet && i < VELXML_VALUES_MAX_SenSet; ++i)
    sensors.push_back({{"id", v.Root_SenSet_Entry_ID[i]},
                       {"name", v.Root_SenSet_Entry_Name[i]},
                       {"value", v.Root_SenSet_Entry_Value[i]},
                       {"units", v.Root_SenSet_Entry_Units[i]},
                       {"min", v.Root_SenSet_Entry_Min[i]},
                       {"max", v.Root_SenSet_Entry_Max[i]},
                       {"state", v.Root_SenSet_Entry_State[i]}});
  for (int i = 0; i < c.BinaryInSet && i < VELXML_VALUES_MAX_BinaryInSet; ++i)
    inputs.push_back({{"id", v.Root_BinaryInSet_Entry_ID[i]},
                      {"name", v.Root_BinaryInSet_Entry_Name[i]},
                      {"value", v.Root_BinaryInSet_Entry_Value[i]},
                      {"state", v.Root_BinaryInSet_Entry_State[i]},
                      {"alarm", v.Root_BinaryInSet_Entry_Alarm[i]}});
  for (int i = 0; i < c.BinaryOutSet && i < VELXML_VALUES_MAX_BinaryOutSet; ++i)
    outputs.push_back({{"id", v.Root_BinaryOutSet_Entry_ID[i]},
                       {"name", v.Root_BinaryOutSet_Entry_Name[i]},
                       {"value", v.Root_BinaryOutSet_Entry_Value[i]},
                       {"mode", v.Root_BinaryOutSet_Entry_Mode[i]}});
  return {{"device", device_json(v)}, {"sensors", sensors}, {"inputs", inputs}, {"outputs", outputs}};
}

// Prints rows of text as columns separated by two blanks.
void print_table(const char* title, const std::vector<std::string>& head, const Json& rows) {
  // An empty section prints nothing, not even its title.
  if (rows.empty()) return;
  std::vector<std::vector<std::string>> cells{head};
  for (const auto& row : rows) {
    std::vector<std::string> line;
    // Each row's values are taken in insertion order and read as strings, so cell i belongs under
    // head[i].
    for (const auto& [key, value] : row.items()) line.push_back(value.get<std::string>());
    cells.push_back(line);
  }
  // Column widths are the longest cell in each column, heading included.
  std::vector<size_t> width(head.size(), 0);
  for (const auto& line : cells)
    for (size_t i = 0; i < line.size() && i < width.size(); ++i)
      width[i] = std::max(width[i], line[i].size());
  std::printf("\n%s\n", title);
  for (const auto& line : cells) {
    std::string text = " ";
    for (size_t i = 0; i < line.size() && i < width.size(); ++i)
      text += " " + line[i] + std::string(width[i] - line[i].size() + 1, ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }
}

void print_values(const Json& values) {
  // These keys always exist because values_json built them.
  const Json& d = values["device"];
  std::printf("%s  model %s  version %s  MAC %s  %s %s\n", d["name"].get<std::string>().c_str(),
              d["model"].get<std::string>().c_str(), d["version"].get<std::string>().c_str(),
              d["mac"].get<std::string>().c_str(), d["date"].get<std::string>().c_str(),
              d["time"].get<std::string>().c_str());
  print_table("Sensors", {"ID", "Name", "Value", "Units", "Min", "Max", "State"}, values["sensors"]);
  print_table("Inputs", {"ID", "Name", "Value", "State", "Alarm"}, values["inputs"]);
  print_table("Outputs", {"ID", "Name", "Value", "Mode"}, values["outputs"]);
}

int values_command(const Target& target, const Options& options) {
  Engine engine;
  int32_t id = open_module(target, options);
  // options.timeout is already set here: run_xml puts 30 in it when --timeout was not given.
  if (id < 0 || !run_request(id, velxml_get_values, VELXML_ACTION_VALUES, options.timeout, target)) return 1;
  velxml_values* values = nullptr;
  velxml_values_counts* counts = nullptr;
  // The cache pointers refer to data held by the engine, so they are used before the Engine
  // destructor runs at the end of this function.
  if (velxml_get_values_cache(id, &values, &counts) != 0) {
    std::fprintf(stderr, "velo xml: %s: %s\n", target.host.c_str(), module_error(id).c_str());
    return 1;
  }
  Json result = values_json(*values, *counts);
  if (options.json)
    std::printf("%s\n", result.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  else
    print_values(result);
  return 0;
}

int get_setup_command(const Target& target, const Options& options) {
  Engine engine;
  int32_t id = open_module(target, options);
  if (id < 0 || !run_request(id, velxml_get_setup, VELXML_ACTION_SETUP, options.timeout, target)) return 1;
  char* text = nullptr;
  int32_t length = 0;
  // Without -o the document is fetched into memory for stdout; with -o the engine writes the file.
  int32_t result = options.output.empty() ? velxml_get_setup_xml(id, &text, &length)
                                          : velxml_get_setup_to_file(id, options.output.c_str());
  if (result != 0) {
    std::fprintf(stderr, "velo xml: %s: %s\n", target.host.c_str(), module_error(id).c_str());
    return 1;
  }
  // Exactly length bytes, written raw, with no newline added.
  if (options.output.empty()) std::fwrite(text, 1, size_t(length), stdout);
  return 0;
}

}  // namespace

namespace {

int put_setup_command(const Target& target, const std::string& path, const Options& options) {
  // The file is read in full before the engine starts, so a missing file fails without any network
  // traffic.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velo xml: cannot read %s\n", path.c_str());
    return 1;
  }
  std::stringstream read;
  read << in.rdbuf();
  std::string document = read.str();
  Engine engine;
  int32_t id = open_module(target, options);
  if (id < 0) return 1;
  // The device's own setup is fetched first to learn which sensor IDs it has; keep_own_sensors
  // then removes the other sensor entries from the document.
  if (options.own_sensors_only) {
    velxml_setup* setup = nullptr;
    velxml_setup_counts* counts = nullptr;
    if (!run_request(id, velxml_get_setup, VELXML_ACTION_SETUP, options.timeout, target)) return 1;
    if (velxml_get_setup_cache(id, &setup, &counts) != 0) {
      std::fprintf(stderr, "velo xml: %s: %s\n", target.host.c_str(), module_error(id).c_str());
      return 1;
    }
    std::set<long> ids;
    for (int i = 0; i < counts->SenSet && i < VELXML_SETUP_MAX_SenSet; ++i)
      ids.insert(std::strtol(setup->Root_SenSet_Entry_ID[i], nullptr, 10));
    if (!velo::keep_own_sensors(document, ids)) {
      std::fprintf(stderr, "velo xml: %s: the sensor list of the document is not well formed\n",
                   path.c_str());
      return 1;
    }
  }
  // The three engine calls must each return 0; the first failure stops the chain and the module's
  // error is printed.
  if (velxml_send_setup_xml(id, document.c_str(), int32_t(document.size())) != 0 ||
      velxml_wait_finish(id, VELXML_ACTION_SEND, options.timeout) != 0 ||
      velxml_get_setup_xml(id, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "velo xml: %s: %s\n", target.host.c_str(), module_error(id).c_str());
    return 1;
  }
  std::printf("%s: setup sent\n", target.host.c_str());
  return 0;
}

// Appends every host of the file to targets; false, after printing why, for an unreadable file, a
// bad line or a count outside 1 to VELXML_MODULES_MAX.
bool read_hosts(const std::string& path, std::vector<Target>& targets) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "velo xml: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  // number counts every line, blank and comment lines included, so an error names the real line in
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty() || line[0] == '#') continue;
    Target target;
    if (!parse_target(line, target)) {
      std::fprintf(stderr, "velo xml: %s:%d: not HOST[:PORT]: %s\n", path.c_str(), number, line.c_str());
      return false;
    }
    targets.push_back(target);
  }
  if (targets.empty() || targets.size() > VELXML_MODULES_MAX) {
    std::fprintf(stderr, "velo xml: %s: expected 1 to %d hosts\n", path.c_str(), VELXML_MODULES_MAX);
    return false;
  }
  return true;
}

int group_command(const std::string& kind, const Options& options) {
  // The kind is checked before the hosts file, so a wrong kind is exit 2 even when the file is
  // also missing.
  if (kind != "values" && kind != "setup") {
    std::fprintf(stderr, "velo xml group: expected values or setup\n%s", usage_text);
    return 2;
  }
  std::vector<Target> targets;
  if (options.hosts.empty()) {
    std::fprintf(stderr, "velo xml group: --hosts FILE is required\n");
    return 2;
  }
  if (!read_hosts(options.hosts, targets)) return 1;
  Engine engine;
  // A group holds many modules under one id; it too must reach the running state within 5 seconds.
  int32_t id = velxml_open_many(nullptr);
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) {
    std::fprintf(stderr, "velo xml: cannot open a group: %s\n", module_error(id < 0 ? 0 : id).c_str());
    return 1;
  }
  velxml_settings settings = credentials(options);
  for (const auto& target : targets) {
    // A single host that cannot be added ends the whole group with status 1.
    if (velxml_add_module(id, target.host.c_str(), target.port, &settings) < 0) {
      std::fprintf(stderr, "velo xml: %s:%d: %s\n", target.host.c_str(), target.port,
                   module_error(id).c_str());
      return 1;
    }
  }
  bool values = kind == "values";
  // Without --timeout the group waits 10 s plus 15 s a host, for example 55 s for 3 hosts.
  int seconds = options.timeout ? options.timeout : 10 + 15 * int(targets.size());
  if (!run_request(id, values ? velxml_get_values : velxml_get_setup,
                   values ? VELXML_ACTION_VALUES : VELXML_ACTION_SETUP, seconds, {"group"}))
    return 1;
  Json results = Json::array();
  int failed = 0;
  // Results are indexed in the order the hosts were added, so index also picks targets[index].
  for (int32_t index = 0; index < int32_t(targets.size()); ++index) {
    Json row = {{"host", targets[index].host + ":" + std::to_string(targets[index].port)}};
    velxml_values* v = nullptr;
    velxml_values_counts* vc = nullptr;
    velxml_setup* s = nullptr;
    velxml_setup_counts* sc = nullptr;
    bool ok = values ? velxml_get_values_cache_many(id, index, &v, &vc) == 0
                     : velxml_get_setup_cache_many(id, index, &s, &sc) == 0;
    if (!ok) {
      vel_error error{};
      velxml_error_many(id, index, &error);
      // When the device's own record has code 0, the group's record is used instead, so the row
      // carries a non-empty reason.
      if (error.code == 0) velxml_error(id, &error);
      row["error"] = error_text(error);
      ++failed;
    } else if (values) {
      // Merges the device, sensors, inputs and outputs keys into the row, after "host".
      row.update(values_json(*v, *vc));
    } else {
      row["device"] = {{"name", s->Root_Agent_DeviceName},
                       {"model", s->Root_Agent_Model},
                       {"version", s->Root_Agent_Version},
                       {"mac", s->Root_Agent_MAC}};
      row["network"] = {{"name", s->Root_Network_Name}, {"address", s->Root_Network_IPAddr}};
      // In setup mode these are counts, whereas values mode stores arrays; that is why the text
      // output below uses get<int>() here and size() there.
      row["sensors"] = sc->SenSet;
      row["inputs"] = sc->BinaryInSet;
      row["outputs"] = sc->BinaryOutSet;
    }
    results.push_back(row);
  }
  if (options.json) {
    std::printf("%s\n", results.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  } else {
    for (const auto& row : results) {
      std::string host = row["host"];
      if (row.contains("error"))
        std::printf("%-22s  error: %s\n", host.c_str(), row["error"].get<std::string>().c_str());
      else if (values)
        std::printf("%-22s  %s: %zu sensors, %zu inputs, %zu outputs\n", host.c_str(),
                    row["device"]["name"].get<std::string>().c_str(), row["sensors"].size(),
                    row["inputs"].size(), row["outputs"].size());
      else
        std::printf("%-22s  %s: setup with %d sensors, %d inputs, %d outputs\n", host.c_str(),
                    row["device"]["name"].get<std::string>().c_str(), row["sensors"].get<int>(),
                    row["inputs"].get<int>(), row["outputs"].get<int>());
    }
    std::printf("%zu devices, %d failed\n", results.size(), failed);
  }
  // 1 when any device failed, even if the others succeeded.
  return failed ? 1 : 0;
}

}  // namespace

int run_xml(int argc, char** argv) {
  Options options;
  // Options and positional words may come in any order; a later occurrence of an option overwrites
  // an earlier one.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the word after the option as its value; at the end of argv it returns false.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string number;
    if (arg == "-h" || arg == "--help") {
      std::printf("%s", usage_text);
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--own-sensors-only") {
      options.own_sensors_only = true;
    } else if (arg == "-o" || arg == "--output") {
      // When the value is missing the loop ends, the option stays unset and the positional checks
      // below go on.
      if (!value(options.output)) break;
    } else if (arg == "--hosts") {
      if (!value(options.hosts)) break;
    } else if (arg == "--user") {
      if (!value(options.user)) break;
    } else if (arg == "--timeout") {
      // atoi gives 0 for text without digits, so "abc" is refused, while "5x" reads as 5.
      if (!value(number) || (options.timeout = std::atoi(number.c_str())) <= 0) {
        std::fprintf(stderr, "velo xml: --timeout needs a number of seconds\n");
        return 2;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "velo xml: unknown option '%s'\n%s", arg.c_str(), usage_text);
      return 2;
    } else {
      options.positional.push_back(arg);
    }
  }
  const auto& args = options.positional;
  if (args.empty()) {
    std::fprintf(stderr, "%s", usage_text);
    return 2;
  }
  // The user name is checked before the password is asked for; the limit leaves room for the
  // terminating NUL in the settings fields.
  if (options.user.size() >= VELXML_AUTHENTICATE_MAX) {
    std::fprintf(stderr, "velo xml: the user name is longer than %d characters\n",
                 VELXML_AUTHENTICATE_MAX - 1);
    return 2;
  }
  if (!options.user.empty()) {
    // read_password returns nothing when no password could be read, which counts as bad usage.
    auto password = velo::read_password(options.user);
    if (!password) {
      std::fprintf(stderr, "velo xml: no password given\n");
      return 2;
    }
    options.password = *password;
  }
  if (options.password.size() >= VELXML_AUTHENTICATE_MAX) {
    std::fprintf(stderr, "velo xml: the password is longer than %d characters\n",
                 VELXML_AUTHENTICATE_MAX - 1);
    return 2;
  }
  if (args[0] == "group") {
    if (args.size() != 2) {
      std::fprintf(stderr, "%s", usage_text);
      return 2;
    }
    return group_command(args[1], options);
  }
  Target target;
  // put-setup takes the FILE as a third word; values and get-setup take only the host.
  size_t expected = args[0] == "put-setup" ? 3 : 2;
  if (args.size() != expected || !parse_target(args[1], target)) {
    std::fprintf(stderr, "%s", usage_text);
    return 2;
  }
  // Groups returned above, so they keep 0 here and get their per-host default instead of 30.
  if (!options.timeout) options.timeout = 30;
  if (args[0] == "values") return values_command(target, options);
  if (args[0] == "get-setup") return get_setup_command(target, options);
  if (args[0] == "put-setup") return put_setup_command(target, args[2], options);
  // Reached only when an unknown command has exactly one well-formed host, for example "velo xml
  // foo host"; other shapes fail earlier with the usage text alone.
  std::fprintf(stderr, "velo xml: unknown command '%s'\n%s", args[0].c_str(), usage_text);
  return 2;
}
