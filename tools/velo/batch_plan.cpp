/*
 * Compares a batch's rows with the records a search found and builds per row the record the device
 * should end up with, a readable list of changes and the problems that block applying. make_plan
 * and verify_row both walk the same fields through each_compared_field, so a field skipped in
 * planning is also skipped in verifying. Each field's value is compared as the text device_field
 * gives for it, and shown formats it for output.
 */
#include "batch_plan.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "device_fields.h"

namespace velo {
namespace {

// The result is not checked: a is zeroed first, so text inet_pton cannot read gives 0.
uint32_t address(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return ntohl(a.s_addr);
}

// One setting a row may change: whether the row sets it, and whether the
// device can take it.
struct Field {
  // Compared with device_field names with strcmp, so these must match those spellings.
  const char* name;
  bool (*set)(const SetupChanges&);
  bool (*supported)(const veludps_module&);
};

bool always(const veludps_module&) { return true; }

// Changes are listed in this order; filter_ip and filter_mask both depend on ip_filter_supported,
// while ip, mask, gateway and port every device is taken to accept.
const Field kFields[] = {
    {"ip", [](const SetupChanges& c) { return c.ip.has_value(); }, always},
    {"mask", [](const SetupChanges& c) { return c.mask.has_value(); }, always},
    {"gateway", [](const SetupChanges& c) { return c.gateway.has_value(); }, always},
    {"port", [](const SetupChanges& c) { return c.port.has_value(); }, always},
    {"name", [](const SetupChanges& c) { return c.name.has_value(); },
     [](const veludps_module& m) { return m.name_supported != 0; }},
    {"dhcp", [](const SetupChanges& c) { return c.dhcp.has_value(); },
     [](const veludps_module& m) { return m.dhcp_supported != 0; }},
    {"tcp_setup", [](const SetupChanges& c) { return c.tcp_setup.has_value(); },
     [](const veludps_module& m) { return m.tcp_setup_supported != 0; }},
    {"nvt", [](const SetupChanges& c) { return c.nvt.has_value(); },
     [](const veludps_module& m) { return m.nvt_supported != 0; }},
    {"tea", [](const SetupChanges& c) { return c.tea.has_value(); },
     [](const veludps_module& m) { return m.tea_supported != 0; }},
    {"filter_ip", [](const SetupChanges& c) { return c.filter_ip.has_value(); },
     [](const veludps_module& m) { return m.ip_filter_supported != 0; }},
    {"filter_mask", [](const SetupChanges& c) { return c.filter_mask.has_value(); },
     [](const veludps_module& m) { return m.ip_filter_supported != 0; }},
};

// The fields a row sets that can be compared with a device's record.
template <typename Visit>
void each_compared_field(const BatchRow& row, bool names_known, Visit visit) {
  for (const Field& field : kFields) {
    if (!field.set(row.changes)) continue;
    // Without names read by the search, the found record's name would not be comparable.
    if (!names_known && std::strcmp(field.name, "name") == 0) continue;
    // With DHCP on, the device's addresses are the DHCP server's to choose.
    if (row.changes.dhcp.value_or(false) &&
        (!std::strcmp(field.name, "ip") || !std::strcmp(field.name, "mask") ||
         !std::strcmp(field.name, "gateway")))
      continue;
    visit(field);
  }
}

// Returns the first found record whose MAC text equals the row's normalised MAC.
const veludps_module* find_mac(const std::vector<veludps_module>& found, const std::string& mac) {
  for (const auto& m : found)
    if (mac == m.mac) return &m;
  return nullptr;
}

}  // namespace

bool Plan::has_problems() const {
  for (const auto& row : rows)
    if (!row.problems.empty()) return true;
  return false;
}

Plan make_plan(const std::vector<BatchRow>& rows, const std::vector<veludps_module>& found,
               const std::map<std::string, Login>& logins, bool names_known) {
  Plan plan;
  std::map<std::string, size_t> new_ips;  // new IP → line of the first row that wants it
  for (const BatchRow& row : rows) {
    PlannedRow planned;
    planned.row = &row;
    planned.current = find_mac(found, row.mac);
    auto& problems = planned.problems;
    // Checked before the lookup, so a row for a missing device can report both problems.
    if (row.login && !logins.contains(*row.login))
      problems.push_back("login '" + *row.login + "' is not in the credentials file");
    if (row.changes.ip) {
      // The first row wanting an IP keeps it; each later one gets a problem naming that first
      // line.
      const auto [first, added] = new_ips.emplace(*row.changes.ip, row.line);
      if (!added)
        problems.push_back("new IP " + *row.changes.ip + " is also wanted on line " +
                           std::to_string(first->second));
    }
    // A missing device skips every comparison; its wanted record stays empty and its problem
    // blocks the whole batch.
    if (!planned.current) {
      problems.push_back("not found");
      plan.rows.push_back(std::move(planned));
      continue;
    }
    const veludps_module& current = *planned.current;
    planned.wanted = current;
    apply_changes(row.changes, planned.wanted);
    // Cleared so the wanted record never carries a load_defaults value copied from the search
    // result.
    planned.wanted.load_defaults = 0;
    each_compared_field(row, names_known, [&](const Field& field) {
      const std::string before = device_field(current, field.name),
                        after = device_field(planned.wanted, field.name);
      if (before == after) return;
      planned.changes.push_back(std::string(field.name) + " " + shown(field.name, before) + " → " +
                                shown(field.name, after));
      // Reported only when the value would really change, so a row repeating an unsupported
      // field's current value passes.
      if (!field.supported(current))
        problems.push_back("the device cannot change " + std::string(field.name));
    });
    if (current.auth_required && planned.changes_anything() && !row.login)
      problems.push_back("the device demands authorisation: give it a login");
    // An address taken by another found device is a problem unless that device's own row moves it
    // elsewhere; swapping two devices' IPs in two rows therefore passes.
    if (row.changes.ip && *row.changes.ip != current.ip) {
      for (const auto& other : found) {
        if (*row.changes.ip != other.ip || &other == &current) continue;
        // Free once its own row moves it elsewhere.
        const auto moves = std::find_if(rows.begin(), rows.end(), [&](const BatchRow& r) {
          return r.mac == other.mac && r.changes.ip && *r.changes.ip != other.ip;
        });
        if (moves == rows.end()) problems.push_back("new IP " + *row.changes.ip + " is used by " + other.mac);
      }
    }
    // Mask or gateway changes alone also trigger the check, since they can push the gateway out of
    // the subnet.
    if (row.changes.ip || row.changes.mask || row.changes.gateway) {
      const uint32_t ip = address(planned.wanted.ip), mask = address(planned.wanted.mask),
                     gateway = address(planned.wanted.gateway);
      if (gateway != 0 && (gateway & mask) != (ip & mask))
        problems.push_back(std::string("gateway ") + planned.wanted.gateway + " is outside " +
                           planned.wanted.ip + "/" + planned.wanted.mask);
    }
    plan.rows.push_back(std::move(planned));
  }
  return plan;
}

std::string verify_row(const BatchRow& row, const veludps_module& wanted, const veludps_module& found,
                       bool names_known) {
  std::string differences;
  each_compared_field(row, names_known, [&](const Field& field) {
    const std::string want = device_field(wanted, field.name), is = device_field(found, field.name);
    if (want == is) return;
    // Differences are joined with "; ", one per field the row sets.
    if (!differences.empty()) differences += "; ";
    differences +=
        std::string(field.name) + " is " + shown(field.name, is) + ", wanted " + shown(field.name, want);
  });
  return differences;
}

}  // namespace velo
