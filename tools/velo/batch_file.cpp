/*
 * Turns the text of a batch CSV into checked rows and reads the credentials CSV. parse_batch_file
 * checks the header first (each cell must name a column of kBatchColumns, once, and a mac column
 * must be there) and stops before any data row when it fails; then take_cell reads each cell into
 * a BatchRow by the column at its position. A row with any problem only adds errors, so rows holds
 * just the rows that read cleanly. parse_credentials stops at its first fault instead of
 * collecting them.
 */
#include "batch_file.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "csv.h"

namespace velo {

const std::vector<std::string_view> kBatchColumns = {
    "mac",       "ip",  "mask", "gateway",   "port",        "name", "dhcp",
    "tcp_setup", "nvt", "tea",  "filter_ip", "filter_mask", "login"};

namespace {

constexpr size_t kMaxName = 99;

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  // find_last_not_of cannot fail once first was found; for example " a b " gives "a b".
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string lower(std::string text) {
  // Only ASCII A-Z are changed, so bytes of UTF-8 text pass through unchanged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<uint32_t> address(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // Converted to host order so the mask check below can do arithmetic on it.
  return ntohl(a.s_addr);
}

std::optional<bool> switch_value(const std::string& text) {
  const std::string v = lower(text);
  if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
  if (v == "off" || v == "no" || v == "false" || v == "0") return false;
  return std::nullopt;
}

// Reads one cell into row; returns the problem, or "".
std::string take_cell(std::string_view column, const std::string& raw, BatchRow& row) {
  // A name keeps its spaces; every other value is trimmed.
  const std::string value = column == "name" ? raw : trimmed(raw);
  // An empty cell leaves the matching optional in SetupChanges unset, which is how a row leaves a
  // setting as it is.
  if (value.empty()) return "";
  SetupChanges& c = row.changes;
  if (column == "mac") {
    const auto mac = normalise_mac(value);
    if (!mac) return "not a MAC address: '" + value + "'";
    row.mac = *mac;
  } else if (column == "ip" || column == "gateway" || column == "filter_ip" || column == "filter_mask" ||
             column == "mask") {
    const auto a = address(value);
    if (!a) return std::string(column) + ": not an IPv4 address: '" + value + "'";
    // A network mask is ones followed by zeros.
    if (column == "mask" && (~*a & (~*a + 1)) != 0) return "mask: not a network mask: '" + value + "'";
    (column == "ip"          ? c.ip
     : column == "gateway"   ? c.gateway
     : column == "filter_ip" ? c.filter_ip
     : column == "mask"      ? c.mask
                             : c.filter_mask) = value;
  } else if (column == "port") {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The end check refuses trailing text such as "80x", and the range check refuses 0 and
    // anything above 65535.
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
      return "port: not a port (1-65535): '" + value + "'";
    c.port = static_cast<uint16_t>(port);
  } else if (column == "name") {
    if (value.size() > kMaxName) return "name: longer than 99 bytes";
    c.name = value;
  } else if (column == "login") {
    row.login = value;
  } else {
    // Columns are limited to kBatchColumns before any row is read, so this branch only meets dhcp,
    // tcp_setup, nvt and tea.
    const auto on = switch_value(value);
    if (!on) return std::string(column) + ": expected on or off, got '" + value + "'";
    (column == "dhcp" ? c.dhcp : column == "tcp_setup" ? c.tcp_setup : column == "nvt" ? c.nvt : c.tea) = on;
  }
  return "";
}

std::string at_line(size_t line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

}  // namespace

BatchFile parse_batch_file(std::string_view text) {
  BatchFile file;
  const CsvTable table = read_csv(text);
  // CSV errors are collected but the header is still checked, so one run reports both kinds before
  // returning at the error check below.
  for (const auto& error : table.errors) file.errors.push_back(at_line(error.line, error.message));
  if (table.records.empty()) {
    file.errors.push_back("the file has no header row");
    return file;
  }
  const CsvRecord& header = table.records.front();
  std::vector<std::string_view> columns;
  for (const auto& cell : header.cells) {
    const std::string name = lower(trimmed(cell));
    const auto known = std::find(kBatchColumns.begin(), kBatchColumns.end(), name);
    if (known == kBatchColumns.end()) {
      file.errors.push_back(at_line(header.line, "unknown column '" + name + "'"));
    } else if (std::find(columns.begin(), columns.end(), *known) != columns.end()) {
      file.errors.push_back(at_line(header.line, "column '" + name + "' given twice"));
    }
    // An unknown column keeps an empty placeholder so that columns stays aligned with cell
    // positions.
    columns.push_back(known == kBatchColumns.end() ? std::string_view() : *known);
  }
  if (std::find(columns.begin(), columns.end(), "mac") == columns.end())
    file.errors.push_back(at_line(header.line, "no 'mac' column"));
  if (!file.errors.empty()) return file;

  std::map<std::string, size_t> macs;
  for (auto record = table.records.begin() + 1; record != table.records.end(); ++record) {
    BatchRow row;
    row.line = record->line;
    std::vector<std::string> problems;
    // More cells than the header is a problem, fewer is not: missing cells just leave their
    // settings unset.
    if (record->cells.size() > columns.size())
      problems.push_back(std::to_string(record->cells.size()) + " cells, the header has " +
                         std::to_string(columns.size()));
    for (size_t i = 0; i < record->cells.size() && i < columns.size(); ++i)
      if (const std::string problem = take_cell(columns[i], record->cells[i], row); !problem.empty())
        problems.push_back(problem);
    // No MAC is reported only when nothing else is, so a badly written MAC gives one message, not
    // two.
    if (row.mac.empty() && problems.empty()) problems.push_back("no MAC address");
    if (!row.mac.empty()) {
      // The map holds normalised MACs, so two spellings of the same address count as a duplicate;
      // a row with other problems still claims its MAC.
      const auto [first, added] = macs.emplace(row.mac, row.line);
      if (!added) problems.push_back(row.mac + " is also on line " + std::to_string(first->second));
    }
    for (const auto& problem : problems) file.errors.push_back(at_line(row.line, problem));
    if (problems.empty()) file.rows.push_back(std::move(row));
  }
  return file;
}

std::optional<std::map<std::string, Login>> parse_credentials(std::string_view text, std::string& error) {
  const CsvTable table = read_csv(text);
  // Only the first CSV error is reported.
  if (!table.errors.empty()) {
    error = at_line(table.errors.front().line, table.errors.front().message);
    return std::nullopt;
  }
  if (table.records.empty() ||
      table.records.front().cells != std::vector<std::string>{"login", "user", "password"}) {
    error = "the first line must be 'login,user,password'";
    return std::nullopt;
  }
  std::map<std::string, Login> logins;
  for (auto record = table.records.begin() + 1; record != table.records.end(); ++record) {
    // User and password may be empty; only the login name may not.
    if (record->cells.size() != 3 || record->cells[0].empty()) {
      error = at_line(record->line, "expected login,user,password");
      return std::nullopt;
    }
    // A login given twice keeps its last line.
    logins[record->cells[0]] = {record->cells[1], record->cells[2]};
  }
  return logins;
}

}  // namespace velo
