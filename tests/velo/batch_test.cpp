// velo batch without a network: the CSV reader, the batch file's checks and
// the plan's problems over hand-made device records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch_file.h"
#include "batch_plan.h"
#include "csv.h"

namespace {

using Cells = std::vector<std::vector<std::string>>;

// Flattens a parsed table to its rows of cells, so a case can compare all cells with one
// EXPECT_EQ. The start line of each record is checked on its own against the case's lines vector.
Cells cells_of(const velo::CsvTable& table) {
  Cells out;
  for (const auto& r : table.records) out.push_back(r.cells);
  return out;
}

TEST(Csv, ReadsWhatSpreadsheetsWrite) {
  const struct {
    const char* name;
    std::string text;
    Cells cells;
    // The 1-based line on which each record begins, in record order.
    std::vector<size_t> lines;
  } cases[] = {
      {"plain LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CR LF, no final line end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"lone CR", "a\r1\r", {{"a"}, {"1"}}, {1, 2}},
      {"BOM", "\xEF\xBB\xBFmac,ip\n", {{"mac", "ip"}}, {1}},
      {"empty cells", "a,,c\n,\n", {{"a", "", "c"}, {"", ""}}, {1, 2}},
      {"empty lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
      {"quoted comma and quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {1}},
      {"quoted line break counts lines",
       "\"two\r\nlines\",z\nnext\n",
       {{"two\r\nlines", "z"}, {"next"}},
       {1, 3}},
      {"quoted empty is a value", "\"\"\n", {{""}}, {1}},
      {"spaces kept", " a , b \n", {{" a ", " b "}}, {1}},
  };
  // The case name is streamed into each expectation, so a failure says which input broke.
  for (const auto& c : cases) {
    const auto table = velo::read_csv(c.text);
    EXPECT_TRUE(table.errors.empty()) << c.name;
    EXPECT_EQ(cells_of(table), c.cells) << c.name;
    std::vector<size_t> lines;
    for (const auto& r : table.records) lines.push_back(r.line);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// Each input holds exactly one malformed record. The reader must report it with that record's line
// and still keep the good records around it. An unclosed quote takes in the rest of the input, so
// in that case only the record before it survives.
TEST(Csv, BadRecordsAreReportedAndReadingGoesOn) {
  const struct {
    const char* name;
    std::string text;
    size_t error_line;
    Cells kept;
  } cases[] = {
      {"text after closing quote", "a\n\"x\"y,1\nb\n", 2, {{"a"}, {"b"}}},
      {"quote inside plain cell", "a\nx\"y\nb\n", 2, {{"a"}, {"b"}}},
      {"never closed", "a\n\"open,\nmore\n", 2, {{"a"}}},
  };
  for (const auto& c : cases) {
    const auto table = velo::read_csv(c.text);
    // ASSERT rather than EXPECT, because errors[0] is read on the next line.
    ASSERT_EQ(table.errors.size(), 1u) << c.name;
    EXPECT_EQ(table.errors[0].line, c.error_line) << c.name;
    EXPECT_EQ(cells_of(table), c.kept) << c.name;
  }
}

// Whatever csv_field makes of a value must read back as that same value in the first cell. The
// plain "end" cell after it shows that the field stopped in the right place. The empty string and
// an embedded CRLF are the edge cases.
TEST(Csv, FieldsRoundTrip) {
  for (const std::string value : {"plain", "a,b", "q\"uote", "two\r\nlines", ""}) {
    const auto table = velo::read_csv(velo::csv_field(value) + ",end\r\n");
    ASSERT_EQ(table.records.size(), 1u) << value;
    EXPECT_EQ(table.records[0].cells, (std::vector<std::string>{value, "end"})) << value;
  }
}

// The header mixes case and spacing ("MAC", " ip "), and the first row's MAC uses dashes and lower
// case. Both rows still come out in upper case with colons. The quoted name keeps its leading
// space; "on" and "yes" become true, "off" and "0" false. A row of empty cells sets nothing, so
// each optional field stays unset rather than becoming empty.
TEST(BatchFile, ReadsSettingsAndLeavesEmptyCellsAlone) {
  const auto file = velo::parse_batch_file(
      "MAC, ip ,mask,gateway,port,name,dhcp,tcp_setup,nvt,tea,filter_ip,filter_mask,login\r\n"
      "00-1a-2b-3c-4d-5e,10.0.0.5,255.255.255.0,10.0.0.1,4000,\" Hall "
      "1\",on,off,yes,0,10.0.0.0,255.0.0.0,ops\r\n"
      "00:1A:2B:3C:4D:5F,,,,,,,,,,,,\r\n");
  ASSERT_TRUE(file.errors.empty()) << file.errors[0];
  ASSERT_EQ(file.rows.size(), 2u);
  const auto& full = file.rows[0];
  EXPECT_EQ(full.line, 2u);
  EXPECT_EQ(full.mac, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(full.changes.ip, "10.0.0.5");
  EXPECT_EQ(full.changes.port, 4000);
  EXPECT_EQ(full.changes.name, " Hall 1");
  EXPECT_EQ(full.changes.dhcp, true);
  EXPECT_EQ(full.changes.tcp_setup, false);
  EXPECT_EQ(full.changes.nvt, true);
  EXPECT_EQ(full.changes.tea, false);
  EXPECT_EQ(full.changes.filter_mask, "255.0.0.0");
  EXPECT_EQ(full.login, "ops");
  const auto& empty = file.rows[1];
  // Each field is tested only for being set at all: an empty cell must not turn into an empty
  // string or a zero.
  EXPECT_FALSE(empty.changes.ip || empty.changes.port || empty.changes.name || empty.changes.dhcp ||
               empty.login);
}

TEST(BatchFile, BadRowsAreNamedByLine) {
  const struct {
    const char* name;
    std::string text;
    std::string error;  // the first error, whole
  } cases[] = {
      {"no mac column", "ip\n10.0.0.1\n", "line 1: no 'mac' column"},
      {"unknown column", "mac,colour\n", "line 1: unknown column 'colour'"},
      {"column twice", "mac,ip,IP\n", "line 1: column 'ip' given twice"},
      {"bad mac", "mac\n00:11\n", "line 2: not a MAC address: '00:11'"},
      {"missing mac", "mac,ip\n,10.0.0.1\n", "line 2: no MAC address"},
      {"bad ip", "mac,ip\n00:11:22:33:44:55,10.0.0.256\n", "line 2: ip: not an IPv4 address: '10.0.0.256'"},
      {"holes in mask", "mac,mask\n00:11:22:33:44:55,255.0.255.0\n",
       "line 2: mask: not a network mask: '255.0.255.0'"},
      {"port zero", "mac,port\n00:11:22:33:44:55,0\n", "line 2: port: not a port (1-65535): '0'"},
      {"bad switch", "mac,dhcp\n00:11:22:33:44:55,maybe\n", "line 2: dhcp: expected on or off, got 'maybe'"},
      {"long name", "mac,name\n00:11:22:33:44:55," + std::string(100, 'n') + "\n",
       "line 2: name: longer than 99 bytes"},
      {"too many cells", "mac\n00:11:22:33:44:55,x\n", "line 2: 2 cells, the header has 1"},
      {"mac twice", "mac\n00:11:22:33:44:55\n\n00-11-22-33-44-55\n",
       "line 4: 00:11:22:33:44:55 is also on line 2"},
      {"broken quoting", "mac\n\"00:11:22:33:44:55\n",
       "line 2: a quoted cell opened on line 2 is never closed"},
      {"empty file", "", "the file has no header row"},
  };
  for (const auto& c : cases) {
    const auto file = velo::parse_batch_file(c.text);
    // ASSERT, so that errors[0] on the next line exists.
    ASSERT_FALSE(file.errors.empty()) << c.name;
    EXPECT_EQ(file.errors[0], c.error) << c.name;
  }
  // Every bad row is reported, not just the first; good rows are still read.
  const auto file = velo::parse_batch_file("mac,port\nxx,1\n00:11:22:33:44:55,2\n00:11:22:33:44:56,x\n");
  EXPECT_EQ(file.errors.size(), 2u);
  EXPECT_EQ(file.rows.size(), 1u);
}

// The result maps each login name to its user and password, and a quoted password keeps its comma.
// A header whose first column is "name" is refused, and so is a row with only two cells.
TEST(BatchFile, Credentials) {
  std::string error;
  const auto logins = velo::parse_credentials("login,user,password\nops,admin,\"p,w\"\n", error);
  ASSERT_TRUE(logins) << error;
  EXPECT_EQ(logins->at("ops").password, "p,w");
  EXPECT_FALSE(velo::parse_credentials("name,user,password\n", error));
  EXPECT_FALSE(velo::parse_credentials("login,user,password\nops,admin\n", error));
  // The same error string is reused across calls, so this checks the message of the last failing
  // call.
  EXPECT_EQ(error, "line 2: expected login,user,password");
}

// Builds a found device with a fixed mask and gateway, the name "old", port 80 and name changes
// allowed; tests then change single fields. strcpy needs each given text to fit its fixed-size
// array in veludps_module.
veludps_module device(const char* mac, const char* ip) {
  veludps_module m{};
  std::strcpy(m.mac, mac);
  std::strcpy(m.ip, ip);
  std::strcpy(m.mask, "255.255.255.0");
  std::strcpy(m.gateway, "10.0.0.1");
  std::strcpy(m.name, "old");
  m.port = 80;
  m.name_supported = 1;
  return m;
}

// The CSV must parse cleanly, and the only known login is "ops". Each row's problems come back
// prefixed "line N: ", like the file errors. If changes is given, each row's change texts are
// appended to it in row order.
std::vector<std::string> problems_of(const std::string& csv, const std::vector<veludps_module>& found,
                                     std::vector<std::string>* changes = nullptr) {
  const auto file = velo::parse_batch_file(csv);
  EXPECT_TRUE(file.errors.empty()) << csv;
  const std::map<std::string, velo::Login> logins = {{"ops", {"admin", "secret"}}};
  const auto plan = velo::make_plan(file.rows, found, logins, true);
  std::vector<std::string> all;
  for (const auto& row : plan.rows) {
    // row.row points back at the parsed row, which is where the line number comes from.
    for (const auto& p : row.problems) all.push_back("line " + std::to_string(row.row->line) + ": " + p);
    if (changes) changes->insert(changes->end(), row.changes.begin(), row.changes.end());
  }
  return all;
}

// The wanted port 80 matches the current port, so only ip and name make change texts: names are
// quoted, IPs are not. A row that asks for the IP the device already has gives no change at all.
TEST(BatchPlan, ShowsCurrentAndWantedValues) {
  const std::vector found = {device("00:00:00:00:00:01", "10.0.0.10")};
  std::vector<std::string> changes;
  EXPECT_TRUE(problems_of("mac,ip,name,port\n00:00:00:00:00:01,10.0.0.20,new,80\n", found, &changes).empty());
  EXPECT_EQ(changes, (std::vector<std::string>{"ip 10.0.0.10 → 10.0.0.20", "name \"old\" → \"new\""}));
  changes.clear();
  EXPECT_TRUE(problems_of("mac,ip\n00:00:00:00:00:01,10.0.0.10\n", found, &changes).empty());
  EXPECT_TRUE(changes.empty());  // already as wanted
}

TEST(BatchPlan, FlagsEveryKindOfProblem) {
  auto locked = device("00:00:00:00:00:04", "10.0.0.13");
  locked.auth_required = 1;
  auto nameless = device("00:00:00:00:00:05", "10.0.0.14");
  nameless.name_supported = 0;
  const std::vector found = {device("00:00:00:00:00:01", "10.0.0.10"),
                             device("00:00:00:00:00:02", "10.0.0.11"),
                             device("00:00:00:00:00:03", "10.0.0.12"), locked, nameless};
  const struct {
    const char* name;
    std::string csv;
    std::vector<std::string> problems;
  } cases[] = {
      {"not found", "mac\n00:00:00:00:00:99\n", {"line 2: not found"}},
      {"same new IP twice",
       "mac,ip\n00:00:00:00:00:01,10.0.0.50\n00:00:00:00:00:02,10.0.0.50\n",
       {"line 3: new IP 10.0.0.50 is also wanted on line 2"}},
      {"IP of another device",
       "mac,ip\n00:00:00:00:00:01,10.0.0.12\n",
       {"line 2: new IP 10.0.0.12 is used by 00:00:00:00:00:03"}},
      {"IP freed by its own row", "mac,ip\n00:00:00:00:00:01,10.0.0.12\n00:00:00:00:00:03,10.0.0.60\n", {}},
      {"gateway outside new subnet",
       "mac,ip,mask\n00:00:00:00:00:01,10.1.0.10,255.255.0.0\n",
       {"line 2: gateway 10.0.0.1 is outside 10.1.0.10/255.255.0.0"}},
      {"new gateway inside", "mac,ip,gateway\n00:00:00:00:00:01,10.1.0.10,10.1.0.1\n", {}},
      {"no gateway", "mac,ip,gateway\n00:00:00:00:00:01,10.1.0.10,0.0.0.0\n", {}},
      {"login missing",
       "mac,port\n00:00:00:00:00:04,81\n",
       {"line 2: the device demands authorisation: give it a login"}},
      {"login given", "mac,port,login\n00:00:00:00:00:04,81,ops\n", {}},
      {"unknown login",
       "mac,login\n00:00:00:00:00:01,nobody\n",
       {"line 2: login 'nobody' is not in the credentials file"}},
      {"cannot take a name", "mac,name\n00:00:00:00:00:05,x\n", {"line 2: the device cannot change name"}},
  };
  // problems_of knows only the login "ops". So "nobody" is unknown, while "ops" satisfies the
  // locked device.
  for (const auto& c : cases) EXPECT_EQ(problems_of(c.csv, found), c.problems) << c.name;
}

// verify_row returns an empty string when every asked field matches. Otherwise it names each
// differing field as "F is current, wanted W", joined by "; ". The dhcp off asked for here is not
// listed, so it agrees with the current record.
TEST(BatchPlan, VerifyNamesTheFieldsThatDiffer) {
  const auto file = velo::parse_batch_file("mac,ip,port,dhcp\n00:00:00:00:00:01,10.0.0.20,81,off\n");
  const auto current = device("00:00:00:00:00:01", "10.0.0.10");
  // No logins are passed, because this device does not demand authorisation.
  const auto plan = velo::make_plan(file.rows, {current}, {}, true);
  // The wanted record carries the row's ip and port, so comparing it with itself gives no
  // difference. Comparing it with the unchanged device shows both fields.
  const auto& wanted = plan.rows[0].wanted;
  EXPECT_EQ(velo::verify_row(file.rows[0], wanted, wanted, true), "");
  EXPECT_EQ(velo::verify_row(file.rows[0], wanted, current, true),
            "ip is 10.0.0.10, wanted 10.0.0.20; port is 80, wanted 81");
}

}  // namespace
