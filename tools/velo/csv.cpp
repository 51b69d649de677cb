/*
 * Parses CSV text into records tagged with the line they start on, collecting an error per
 * unreadable record, and writes single cells back with quoting. Reader keeps a cursor into the
 * text, the current line number and whether the record being read had a quoted cell. read loops
 * over records, read_record loops over cells, and read_cell loops over characters, while end_line
 * and skip_to_line_end step past line ends so the line count stays right. After a malformed record
 * the rest of its physical line is skipped and reading resumes on the next one. csv_field works on
 * its own, without Reader.
 */
#include "csv.h"

namespace velo {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    // The mark is dropped before anything is counted, so at_ indexes the text after it.
    if (text_.starts_with(kBom)) text_.remove_prefix(kBom.size());
  }

  CsvTable read() {
    CsvTable table;
    while (at_ < text_.size()) {
      CsvRecord record;
      record.line = line_;
      std::string error;
      // A failed record may hold partial cells, but they are discarded; only the error and the
      // record's starting line are kept.
      if (!read_record(record.cells, error)) {
        table.errors.push_back({record.line, error});
        // Skips from where the error was found to the next line end, so the remaining cells of
        // that line are dropped rather than read as a new record.
        skip_to_line_end();
        continue;
      }
      // A bare line end yields one empty unquoted cell, so "a\n\nb" gives the records a and b,
      // while a line holding just "" is kept as one empty cell because quoted_ is set.
      if (record.cells.size() == 1 && record.cells[0].empty() && !quoted_) continue;
      table.records.push_back(std::move(record));
    }
    return table;
  }

 private:
  // Reads one record up to and including its line end.
  bool read_record(std::vector<std::string>& cells, std::string& error) {
    quoted_ = false;
    for (;;) {
      std::string cell;
      if (!read_cell(cell, error)) return false;
      cells.push_back(std::move(cell));
      // Text that ends without a line end still completes its last record.
      if (at_ >= text_.size()) return true;
      const char c = text_[at_++];
      if (c == ',') continue;
      end_line(c);
      return true;
    }
  }

  // Reads one cell and stops before the comma or line end that follows it.
  bool read_cell(std::string& cell, std::string& error) {
    if (at_ < text_.size() && text_[at_] == '"') {
      quoted_ = true;
      // The opening line is kept so the error names it even after line breaks inside the cell.
      const size_t opened = line_;
      for (++at_;; ++at_) {
        if (at_ >= text_.size()) {
          error = "a quoted cell opened on line " + std::to_string(opened) + " is never closed";
          return false;
        }
        const char c = text_[at_];
        if (c == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            cell += '"';
            ++at_;
            continue;
          }
          ++at_;
          break;
        }
        // Line breaks inside a quoted cell are counted so later records report their true starting
        // line; CR LF counts once, at the LF.
        if (c == '\n' || (c == '\r' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n'))) ++line_;
        cell += c;
      }
      // After the closing quote only a comma, a line end or the end of text may follow; "a"b is an
      // error.
      if (at_ < text_.size() && !boundary(text_[at_])) {
        error = "text after the closing quote of a cell";
        return false;
      }
      return true;
    }
    // An unquoted cell runs to the next comma or line end and may be empty, as the middle cell of
    // a,,b.
    for (; at_ < text_.size() && !boundary(text_[at_]); ++at_) {
      if (text_[at_] == '"') {
        error = "a quote inside a cell that does not start with one";
        return false;
      }
      cell += text_[at_];
    }
    return true;
  }

  static bool boundary(char c) { return c == ',' || c == '\r' || c == '\n'; }

  // Consumes a line end whose first character c was just read (CR LF, LF or CR).
  void end_line(char c) {
    // CR LF counts as a single line end.
    if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
    ++line_;
  }

  void skip_to_line_end() {
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\r' || c == '\n') {
        end_line(c);
        return;
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t line_ = 1;
  bool quoted_ = false;  // the record had a quoted cell (so "" is a value, not an empty line)
};

}  // namespace

CsvTable read_csv(std::string_view text) { return Reader(text).read(); }

std::string csv_field(std::string_view value) {
  // A value with none of these characters is returned unchanged; otherwise it is wrapped in quotes
  // with each quote doubled, so a"b becomes "a""b".
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace velo
