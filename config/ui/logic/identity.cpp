/*
 * Builds the caption and the notice line from the identity constants; the notice ends with the
 * build's date.
 */
#include "identity.h"

namespace velconfig {

std::string MainCaption() {
  return std::string(kProgramName) + " " + kVersion + " for " + kMaker + " products (" + kWebAddress + ")";
}

std::string CopyrightLine() { return std::string("(c) ") + kMaker + " 2009-2026, built " + __DATE__; }

}  // namespace velconfig
