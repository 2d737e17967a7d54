// What an installation puts in place for a printer beyond its profile's values: the folders its
// program and store values live in, and the built-in watermarks.
#pragma once

#include <string>
#include <vector>

#include "nx/spool-admin.h"

namespace nx::cli {

// A bare file name in "wmIniFile" becomes a file of the shared documents folder; a bare program
// name in "wmAppName" becomes that program beside nxprint (or in the build tree) when it is there,
// else it stays a name looked up in PATH.
void place_installation_paths(std::vector<nx::spool::PrinterDataValue>& values);

// Adds the built-in text watermarks to the printer's watermark store when its DriverFeature asks
// for them and it has a store; texts already there are not added twice. Returns how many were added.
int create_default_watermarks(const std::u16string& printer);

}  // namespace nx::cli
