/*
 * Builds the transfer's proposed file name and status texts from plain values; nothing is kept
 * between calls.
 */
#include "transfer_texts.h"

namespace velconfig {

std::string ProposedFileName(const std::string& name, const std::string& ip, uint16_t port) {
  if (!name.empty()) return name;
  std::string proposal = ip;
  for (char& c : proposal)
    if (c == '.') c = '_';
  return proposal + "_" + std::to_string(port);
}

std::optional<std::string> TransferProgressText(int32_t state, char spinner) {
  // Any state other than 3 or 4 gives nothing, so no progress text is shown for it.
  if (state == 3) return std::string("Downloading configuration... ") + spinner;
  if (state == 4) return std::string("Uploading configuration... ") + spinner;
  return std::nullopt;
}

std::string TransferErrorText(int32_t kind, const std::string& message) {
  if (kind == 3) return "Downloading configuration... " + message;
  if (kind == 4) return "Uploading configuration... " + message;
  // Any kind other than 3 or 4 is reported as an XML error.
  return "XML error: " + message;
}

bool TransferNeedsLogin(int32_t code) { return code == 48 || code == 50; }

std::optional<std::string> UploadStartText(int32_t result, const std::string& last_error) {
  if (result == -8) return std::string("Uploading configuration... Invalid XML file");
  // Result -1 takes the last error text; every other result except -8 gives nothing.
  if (result == -1) return "Uploading configuration... " + last_error;
  return std::nullopt;
}

}  // namespace velconfig
