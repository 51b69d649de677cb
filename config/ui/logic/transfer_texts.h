#pragma once
// The configuration transfer's file name proposal and status texts.

#include <cstdint>
#include <optional>
#include <string>

namespace velconfig {

// The device's name, or its address and port: 192.168.1.20 on 80 gives 192_168_1_20_80.
std::string ProposedFileName(const std::string& name, const std::string& ip, uint16_t port);

// The progress text for the component's state (3 fetching, 4 sending), or nothing.
std::optional<std::string> TransferProgressText(int32_t state, char spinner);

// The status after a failed exchange of the given operation kind.
std::string TransferErrorText(int32_t kind, const std::string& message);

// Whether the device asked for a login (HTTP 401 or 403).
bool TransferNeedsLogin(int32_t code);

// The status after starting the upload of a file, or nothing (it goes on,
// or the file could not be read: then the status stays as it is).
std::optional<std::string> UploadStartText(int32_t result, const std::string& last_error);

inline constexpr const char* kDownloadDone = "Downloading configuration... done";
inline constexpr const char* kUploadDone = "Uploading configuration... done";

}  // namespace velconfig
