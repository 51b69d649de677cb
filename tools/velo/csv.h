#pragma once
// CSV as spreadsheets write it (RFC 4180): cells separated by commas, records
// by CR LF or LF, quoted cells may hold commas, quotes ("") and line breaks.
// A UTF-8 byte order mark at the start is skipped. Pure functions over text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velo {

struct CsvRecord {
  size_t line = 0;  // the line the record starts on, from 1
  std::vector<std::string> cells;
};

struct CsvError {
  size_t line = 0;
  std::string message;
};

struct CsvTable {
  std::vector<CsvRecord> records;  // empty lines are left out
  std::vector<CsvError> errors;    // records that could not be read; reading goes on after them
};

CsvTable read_csv(std::string_view text);

// One cell as it is written: quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view value);

}  // namespace velo
