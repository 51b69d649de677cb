#pragma once
// The device list written as CSV or as IP:PORT lines (UTF-8, CR LF).

#include <string>
#include <vector>

namespace velconfig {

// The export dialog's filters, counted from 1 as the dialog lists them.
enum ExportFilter { kCsvSemicolon = 1, kCsvComma = 2, kIpPort = 3, kAllSemicolon = 4 };

extern const char* const kExportFilters;  // the dialog's filter list

// The grid texts of one listed row.
struct ExportRow {
  std::string mac, name, ip, port, type;
};

// One line with its CR LF. A field holding the separator, a double quote,
// CR or LF is quoted and its quotes doubled; other fields stay as they are.
std::string ExportLine(const ExportRow& row, int filter);
std::string ExportText(const std::vector<ExportRow>& rows, int filter);

// The file name with ".txt" (IP:PORT) or ".csv" added when the user typed
// none of his own.
std::string ExportFileName(const std::string& chosen, int filter);

}  // namespace velconfig
