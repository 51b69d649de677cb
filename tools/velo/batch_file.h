#pragma once
// The file of `velo batch`: a header row with a `mac` column and any of the
// setting columns; one device per row. Empty cells leave a setting as it is.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_setup.h"

namespace velo {

struct BatchRow {
  size_t line = 0;
  std::string mac;  // normalised
  SetupChanges changes;
  std::optional<std::string> login;  // an entry of the credentials file
};

struct BatchFile {
  std::vector<BatchRow> rows;
  std::vector<std::string> errors;  // "line N: ...", in file order
};

// Every column a batch file may have, in the order plans print them.
extern const std::vector<std::string_view> kBatchColumns;

BatchFile parse_batch_file(std::string_view text);

struct Login {
  std::string user, password;
};

// The credentials file: a CSV with the header `login,user,password`.
// Returns nothing and sets error when it cannot be used.
std::optional<std::map<std::string, Login>> parse_credentials(std::string_view text, std::string& error);

}  // namespace velo
