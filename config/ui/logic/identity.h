#pragma once
// The program's identity texts, shared by the main window and the about dialog.

#include <string>

namespace velconfig {

inline constexpr const char* kProgramName = "Velo-Config";
inline constexpr const char* kVersion = "1.1.1";
inline constexpr const char* kMaker = "Norvale";
inline constexpr const char* kWebAddress = "www.norvale.example";
inline constexpr const char* kDescription = "Config utility for the Norvale devices";
inline constexpr const char* kComment = "Config utility for the original Norvale devices.";

// "Velo-Config 1.1.1 for Norvale products (www.norvale.example)"
std::string MainCaption();
// The maker's notice line: company, year range and the build date.
std::string CopyrightLine();

}  // namespace velconfig
