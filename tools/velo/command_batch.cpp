// velo batch: configures many devices from one CSV file. `plan` shows what
// would change and what stands in the way; `apply` saves the devices' setup
// documents, sends every setup, and verifies them all with one search.

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "batch_file.h"
#include "batch_plan.h"
#include "commands.h"
#include "csv.h"
#include "device_caps.h"
#include "device_types.h"
#include "http_name.h"
#include "local_relay.h"
#include "progress.h"
#include "setup_backup.h"
#include "setup_sender.h"
#include "udp_engine.h"
#include "user_config.h"

namespace {

// Applies to every file read_file loads, the batch file and the credentials file alike.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

void print_help(FILE* out) {
  std::fputs(
      "usage: velo batch plan FILE.csv [--proxy HOST[:PORT] | --direct] [--credentials FILE]\n"
      "       velo batch apply FILE.csv [--backup DIR] [--result FILE] [--settle SECONDS]\n"
      "                                 [--proxy HOST[:PORT] | --direct] [--credentials FILE]\n"
      "Configures many devices from a CSV file: a header row with a 'mac' column and any\n"
      "of ip, mask, gateway, port, name, dhcp, tcp_setup, nvt, tea, filter_ip, filter_mask,\n"
      "login; one device per row. Empty cells leave a setting as it is. Switches take\n"
      "on/off (yes/no, 1/0). 'login' names an entry of the credentials file, a CSV with\n"
      "the header login,user,password that only its owner may read.\n\n"
      "  plan    search, then print per row the current and the wanted values and every\n"
      "          problem: MACs not found, a new IP wanted twice or used by another device,\n"
      "          a gateway outside the new subnet. Changes nothing.\n"
      "  apply   do what plan shows, unless it finds a problem: save the setup document of\n"
      "          every device that offers one, send all setups, verify them with one\n"
      "          search and write a result CSV (mac,result,detail). Rows already in the\n"
      "          wanted state are left alone.\n\n"
      "  --backup DIR         where setup documents are saved (default ./velo-backup-DATE)\n"
      "  --result FILE        the result CSV (default FILE-result.csv beside FILE.csv)\n"
      "  --settle SECONDS     how long the devices get to apply their setups (default 3)\n"
      "  --credentials FILE   logins (default ~/.config/velo/credentials)\n"
      "  --proxy HOST[:PORT]  work through the setup relay's UDP port at HOST (9999)\n"
      "  --direct             broadcast on the local network, even when a relay runs\n\n"
      "Exit status: 0 done, 1 bad rows, problems or failed rows, 2 bad usage.\n",
      out);
}

struct Options {
  bool apply = false;
  std::string file, backup, result, credentials;
  std::optional<velo::RelayAddress> relay;
  bool direct = false;
  int settle_seconds = 3;
};

// 2 is the exit status for bad usage listed in the help text.
int usage(const char* what, const char* value) {
  std::fprintf(stderr, "velo batch: %s '%s'\n", what, value);
  return 2;
}

// -1 when the options are complete, else the exit status.
int parse_options(int argc, char** argv, Options& o) {
  // Values start at 1 so they stay apart from 0, from 'h' and from the '?' getopt_long returns on
  // errors.
  enum { kBackup = 1, kResult, kSettle, kCredentials, kRelay, kDirect };
  const option options[] = {{"backup", required_argument, nullptr, kBackup},
                            {"result", required_argument, nullptr, kResult},
                            {"settle", required_argument, nullptr, kSettle},
                            {"credentials", required_argument, nullptr, kCredentials},
                            {"proxy", required_argument, nullptr, kRelay},
                            {"direct", no_argument, nullptr, kDirect},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; an unknown option or a missing argument comes back as '?' and
  // reaches the default case, which prints one message.
  opterr = 0;
  // GNU getopt_long permutes by default, so options may stand before or after the command and
  // file, which are left from optind on.
  for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (c) {
      case kBackup:
        o.backup = optarg;
        break;
      case kResult:
        o.result = optarg;
        break;
      case kSettle: {
        char* end = nullptr;
        const long seconds = std::strtol(optarg, &end, 10);
        // *end refuses trailing text like "3s", end == optarg refuses an empty value, and the
        // range is 0 to 600 seconds.
        if (*end || end == optarg || seconds < 0 || seconds > 600)
          return usage("not a number of seconds:", optarg);
        o.settle_seconds = static_cast<int>(seconds);
        break;
      }
      case kCredentials:
        o.credentials = optarg;
        break;
      case kRelay:
        o.relay = velo::parse_relay(optarg);
        if (!o.relay) return usage("bad relay address (expected HOST or HOST:PORT):", optarg);
        break;
      case kDirect:
        o.direct = true;
        break;
      case 'h':
        print_help(stdout);
        // Help exits with 0, which the caller treats as a finished status, not as "continue".
        return 0;
      default:
        // argv[optind - 1] is the argument getopt_long just refused.
        std::fprintf(stderr, "velo batch: unknown or incomplete option '%s'\n", argv[optind - 1]);
        print_help(stderr);
        return 2;
    }
  }
  if (optind >= argc) {
    print_help(stderr);
    return 2;
  }
  const std::string what = argv[optind];
  if (what != "plan" && what != "apply") return usage("unknown command", argv[optind]);
  o.apply = what == "apply";
  // Exactly two non-options must remain: the command and one CSV file.
  if (argc - optind != 2) {
    std::fprintf(stderr, "velo batch %s: give exactly one CSV file\n", what.c_str());
    return 2;
  }
  o.file = argv[optind + 1];
  // Only --backup and --result are refused for plan; --settle is accepted and unused there.
  if (!o.apply && (!o.backup.empty() || !o.result.empty()))
    return usage("plan changes nothing; these options belong to apply:", "--backup/--result");
  if (o.relay && o.direct) return usage("--proxy and --direct exclude each other", "");
  return -1;
}

bool read_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  // The whole file is read into memory, and the size limit is checked on the text read.
  buffer << in.rdbuf();
  text = buffer.str();
  if (text.size() > kMaxFileBytes) {
    error = path + " is larger than 16 MiB";
    return false;
  }
  return true;
}

// Loads the logins when any row names one; false after a message.
bool load_logins(const Options& o, const std::vector<velo::BatchRow>& rows,
                 std::map<std::string, velo::Login>& logins) {
  // Without any login cell no credentials file is needed, not even when --credentials names one.
  if (std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.login.has_value(); })) return true;
  const std::string path = o.credentials.empty() ? velo::user_config_file("credentials") : o.credentials;
  struct stat info {};
  // Any permission bit for group or others refuses the file: mode 0640 fails, 0600 passes. When
  // stat fails, read_file below reports why.
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
    std::fprintf(stderr, "velo batch: %s may be read by others: allow its owner only (chmod 600)\n",
                 path.c_str());
    return false;
  }
  std::string text, error;
  if (!read_file(path, text, error)) {
    std::fprintf(stderr, "velo batch: %s\n", error.c_str());
    return false;
  }
  auto parsed = velo::parse_credentials(text, error);
  if (!parsed) {
    std::fprintf(stderr, "velo batch: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  logins = std::move(*parsed);
  return true;
}

void print_plan(const velo::Plan& plan) {
  size_t changing = 0, unchanged = 0, troubled = 0;
  for (const auto& row : plan.rows) {
    std::string what;
    for (const auto& change : row.changes) what += (what.empty() ? "" : ", ") + change;
    // Rows for devices not found show "-" as their current IP.
    std::printf("line %-4zu %-17s  %-15s  %s\n", row.row->line, row.row->mac.c_str(),
                row.current ? row.current->ip : "-", what.empty() ? "no change" : what.c_str());
    for (const auto& problem : row.problems) std::printf("          problem: %s\n", problem.c_str());
    // A row with problems counts only as troubled, even if it also changes something.
    if (!row.problems.empty())
      ++troubled;
    else if (row.changes_anything())
      ++changing;
    else
      ++unchanged;
  }
  std::printf("%zu rows: %zu to change, %zu unchanged, %zu with problems\n", plan.rows.size(), changing,
              unchanged, troubled);
}

// Expands format in local time; 64 bytes hold the timestamp formats used here.
std::string stamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string default_result(const std::string& file) {
  // Only a lower-case ".csv" is stripped: "x.csv" gives "x-result.csv", "x.CSV" gives
  // "x.CSV-result.csv", and ".csv" alone, too short to strip, gives ".csv-result.csv".
  const std::string stem = file.size() > 4 && file.ends_with(".csv") ? file.substr(0, file.size() - 4) : file;
  return stem + "-result.csv";
}

struct Outcome {
  std::string result;  // changed, unchanged, failed
  std::string detail;
};

int apply(const Options& o, velo::Plan& plan, const std::map<std::string, velo::Login>& logins,
          velo::UdpEngine& engine, bool names) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Outcome> outcomes(plan.rows.size(), {"unchanged", ""});
  std::vector<size_t> todo;
  for (size_t i = 0; i < plan.rows.size(); ++i)
    if (plan.rows[i].changes_anything()) todo.push_back(i);

  const auto login_of = [&](const velo::PlannedRow& row) -> const velo::Login* {
    // at cannot miss: make_plan reports every unknown login as a problem, and apply runs only when
    // the plan has none.
    return row.row->login ? &logins.at(*row.row->login) : nullptr;
  };

  if (!todo.empty()) {
    // Backups first: a device whose document cannot be saved is not touched.
    const std::string dir = o.backup.empty() ? "velo-backup-" + stamp("%Y-%m-%dT%H%M%S") : o.backup;
    // Targets and backed are filled together, so results[k] belongs to row backed[k].
    std::vector<velo::BackupTarget> targets;
    std::vector<size_t> backed;
    for (const size_t i : todo) {
      const veludps_module& m = *plan.rows[i].current;
      // Only devices with a web interface and a type that supports XML setup get a backup; the
      // others are sent without one.
      if (!m.web_supported || !velconfig::SupportsXmlConfig(static_cast<uint8_t>(m.type_code & 0xFF)))
        continue;
      const velo::Login* login = login_of(plan.rows[i]);
      // A web port of 0 falls back to 80.
      targets.push_back({m.mac, m.ip, m.web_port ? m.web_port : 80, login ? login->user : "",
                         login ? login->password : ""});
      backed.push_back(i);
    }
    if (!targets.empty()) {
      // The directory is made only when there is something to save; an existing one is reused.
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "velo batch apply: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
      }
      std::vector<std::string> results;
      {
        velo::Progress progress(stderr, "backups", targets.size());
        // The callback gets the Progress through the void pointer; a lambda without captures
        // converts to a plain function pointer.
        results = velo::save_setup_documents(
            targets, dir, [](void* p) { static_cast<velo::Progress*>(p)->step(); }, &progress);
      }
      for (size_t k = 0; k < backed.size(); ++k)
        if (!results[k].empty()) outcomes[backed[k]] = {"failed", "backup failed: " + results[k]};
      std::fprintf(stderr, "velo batch apply: setup documents saved in %s\n", dir.c_str());
    }

    velo::SetupSender sender;
    // Opened only after the backups, through the relay when one was chosen.
    if (!sender.open(o.relay)) {
      std::fprintf(stderr, "velo batch apply: %s\n", sender.error().c_str());
      return 1;
    }
    {
      velo::Progress progress(stderr, "sending", todo.size());
      for (const size_t i : todo) {
        velo::PlannedRow& row = plan.rows[i];
        if (outcomes[i].result == "failed") {
          progress.step();
          continue;
        }
        const velo::Login* login = login_of(row);
        // Filled with the interface recorded for this MAC by the plan's search, so the setup can
        // leave the same way.
        char iface[16] = {};  // where the plan's search heard the device
        veludps_record_iface(row.current->mac, iface);
        // The whole wanted record is sent, current values with the row's changes applied.
        if (!sender.send(*row.current, row.wanted, login ? std::optional(login->user) : std::nullopt,
                         login ? std::optional(login->password) : std::nullopt, iface))
          outcomes[i] = {"failed", sender.error()};
        else
          outcomes[i] = {"changed", ""};
        progress.step();
      }
    }

    // Devices apply a setup and restart their network; then one search shows them all.
    std::this_thread::sleep_for(std::chrono::seconds(o.settle_seconds));
    // Devices that keep their name in their XML documents take it over HTTP,
    // at the address they have now.
    for (const size_t i : todo) {
      const velo::PlannedRow& row = plan.rows[i];
      // A name is sent over HTTP only for rows that were sent, whose type takes its name by HTTP,
      // and whose name really changes; the wanted IP and port are used because the setup may have
      // moved the device.
      if (outcomes[i].result != "changed" || !row.row->changes.name ||
          !vel::udps::type_http_name(row.current->type_code) ||
          std::string_view(row.current->name) == *row.row->changes.name)
        continue;
      if (const std::string failure =
              velo::set_name_over_http(row.wanted.ip, row.wanted.port, *row.row->changes.name);
          !failure.empty())
        outcomes[i] = {"failed", "the name was not set over HTTP: " + failure};
    }
    std::vector<veludps_module> after;
    // One search verifies every row; it reuses the plan's engine with the same names choice, so
    // names are compared exactly when they were in the plan.
    if (!engine.search(names, after)) {
      std::fprintf(stderr, "velo batch apply: the verifying search failed: %s\n",
                   velo::UdpEngine::error_text().c_str());
      for (const size_t i : todo)
        if (outcomes[i].result == "changed") outcomes[i] = {"failed", "not verified: the search failed"};
    } else {
      for (const size_t i : todo) {
        if (outcomes[i].result != "changed") continue;
        const velo::PlannedRow& row = plan.rows[i];
        const auto found = std::find_if(after.begin(), after.end(),
                                        [&](const veludps_module& m) { return row.row->mac == m.mac; });
        if (found == after.end()) {
          // A device missing from the new search fails even if the send succeeded.
          outcomes[i] = {"failed", "did not answer after the setup"};
        } else if (const std::string differences = velo::verify_row(*row.row, row.wanted, *found, names);
                   !differences.empty()) {
          outcomes[i] = {"failed", differences};
        }
      }
    }
  }

  // The result file is written even when no row needed a change.
  const std::string result_path = o.result.empty() ? default_result(o.file) : o.result;
  // trunc replaces a result file left by an earlier run.
  std::ofstream result(result_path, std::ios::binary | std::ios::trunc);
  result << "mac,result,detail\r\n";
  size_t changed = 0, failed = 0;
  for (size_t i = 0; i < plan.rows.size(); ++i) {
    // Only the detail goes through csv_field; mac and result are written as they are.
    result << plan.rows[i].row->mac << ',' << outcomes[i].result << ',' << velo::csv_field(outcomes[i].detail)
           << "\r\n";
    changed += outcomes[i].result == "changed";
    failed += outcomes[i].result == "failed";
    if (outcomes[i].result == "failed")
      std::fprintf(stderr, "velo batch apply: line %zu, %s: %s\n", plan.rows[i].row->line,
                   plan.rows[i].row->mac.c_str(), outcomes[i].detail.c_str());
  }
  result.close();
  // Closing flushes the stream, so a write error at flush time is caught by this check too.
  if (!result) {
    std::fprintf(stderr, "velo batch apply: cannot write %s\n", result_path.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu changed, %zu unchanged, %zu failed in %.1f s; results in %s\n", changed,
              plan.rows.size() - changed - failed, failed, seconds, result_path.c_str());
  return failed ? 1 : 0;
}

}  // namespace

int run_batch(int argc, char** argv) {
  Options o;
  // parse_options returns -1 to go on, or an exit status to stop with.
  if (const int status = parse_options(argc, argv, o); status >= 0) return status;
  const char* command = o.apply ? "velo batch apply" : "velo batch plan";

  std::string text, error;
  if (!read_file(o.file, text, error)) {
    std::fprintf(stderr, "%s: %s\n", command, error.c_str());
    return 1;
  }
  const velo::BatchFile file = velo::parse_batch_file(text);
  if (!file.errors.empty()) {
    for (const auto& e : file.errors)
      std::fprintf(stderr, "%s: %s: %s\n", command, o.file.c_str(), e.c_str());
    // Any bad row stops both plan and apply before a search is made.
    std::fprintf(stderr, "%s: the file has bad rows; nothing %s\n", command, o.apply ? "applied" : "planned");
    return 1;
  }
  std::map<std::string, velo::Login> logins;
  if (!load_logins(o, file.rows, logins)) return 1;

  // A running local relay is used unless --proxy or --direct chose otherwise.
  if (!o.relay && !o.direct && velo::local_relay_running()) o.relay = velo::RelayAddress{"127.0.0.1", 9999};
  // Names are read only when a row sets one: reading them costs an HTTP exchange per device.
  const bool names =
      std::any_of(file.rows.begin(), file.rows.end(), [](const auto& r) { return r.changes.name; });
  velo::UdpEngine engine;
  std::vector<veludps_module> found;
  if (!engine.start(o.relay) || !engine.search(names, found)) {
    std::fprintf(stderr, "%s: search failed: %s\n", command, velo::UdpEngine::error_text().c_str());
    return 1;
  }
  velo::Plan plan = velo::make_plan(file.rows, found, logins, names);
  // plan always prints; apply prints only to show the problems that stop it.
  if (!o.apply || plan.has_problems()) print_plan(plan);
  if (plan.has_problems()) {
    if (o.apply) std::fprintf(stderr, "%s: the plan has problems; nothing applied\n", command);
    return 1;
  }
  if (!o.apply) return 0;
  // The engine is handed over so apply's verifying search runs on the same connection.
  return apply(o, plan, logins, engine, names);
}
