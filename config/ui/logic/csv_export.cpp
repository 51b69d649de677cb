/*
 * Turns grid rows into export text. The dialog's filter index picks the format, Field quotes only
 * where it has to, and ExportFileName adds an extension.
 */
#include "csv_export.h"

namespace velconfig {

const char* const kExportFilters =
    "CSV Files [;] (*.csv);;CSV Files [,] (*.csv);;TXT Files [IP:PORT] (*.txt);;All Files [;] (*)";

namespace {

std::string Field(const std::string& text, char separator) {
  // With ';', the field a;b becomes "a;b" and say "x" becomes "say ""x""", while a,b stays
  // unquoted.
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string ExportLine(const ExportRow& row, int filter) {
  if (filter == kIpPort) return row.ip + ":" + row.port + "\r\n";
  // Every filter except kCsvComma uses ';', including kAllSemicolon.
  const char separator = filter == kCsvComma ? ',' : ';';
  std::string line;
  for (const std::string* field : {&row.mac, &row.name, &row.ip, &row.port, &row.type}) {
    if (!line.empty() || field != &row.mac) line += separator;
    line += Field(*field, separator);
  }
  return line + "\r\n";
}

std::string ExportText(const std::vector<ExportRow>& rows, int filter) {
  std::string text;
  for (const ExportRow& row : rows) text += ExportLine(row, filter);
  return text;
}

std::string ExportFileName(const std::string& chosen, int filter) {
  std::size_t slash = chosen.rfind('/');
  std::string file = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  // Only the last path part is checked, so a dot in a folder name does not count; an empty last
  // part returns chosen unchanged.
  if (file.empty() || file.find('.') != std::string::npos) return chosen;
  return chosen + (filter == kIpPort ? ".txt" : ".csv");
}

}  // namespace velconfig
