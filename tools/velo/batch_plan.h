#pragma once
// What a batch file would do to the devices a search found: per row the
// changes (current → wanted) and the problems that stop the batch.

#include <map>
#include <string>
#include <vector>

#include "batch_file.h"
#include "veludps.h"

namespace velo {

struct PlannedRow {
  const BatchRow* row = nullptr;
  const veludps_module* current = nullptr;  // nullptr: the device was not found
  veludps_module wanted{};                  // the current record with the row's changes
  std::vector<std::string> changes;         // "ip 10.77.1.3 → 10.77.200.3"
  std::vector<std::string> problems;

  bool changes_anything() const { return !changes.empty(); }
};

struct Plan {
  std::vector<PlannedRow> rows;
  bool has_problems() const;
};

// The rows and found records must outlive the plan. names_known: the search
// read every name, so a name cell can be compared with the device's name.
Plan make_plan(const std::vector<BatchRow>& rows, const std::vector<veludps_module>& found,
               const std::map<std::string, Login>& logins, bool names_known);

// The differences between a wanted record and what a later search found for
// the same device, for the fields the row sets ("" when they agree).
std::string verify_row(const BatchRow& row, const veludps_module& wanted, const veludps_module& found,
                       bool names_known);

}  // namespace velo
