// What an installation puts in place for a printer beyond its profile's values: the driver's
// programs in the driver folder, the folders its program and store values live in, and the
// built-in watermarks.
#pragma once

#include <string>
#include <vector>

#include "nx/spool-admin.h"

namespace nx::cli {

// The driver folder holds the driver's programs, as an installation copies them there: the status
// monitor (named by "wmAppName" and "smAppName") becomes a link to the program beside nxprint, or
// to the one of the build tree. False with `error` when the folder cannot be made.
bool install_driver_files(std::string& error);

// The printer-data form of installation values written directly (by a repair): a bare file name in
// "wmIniFile" becomes a file of the shared documents folder, one in "wmAppName" or "smAppName" a
// program of the driver folder — what the user-interface driver makes of them at installation.
void place_installation_paths(std::vector<nx::spool::PrinterDataValue>& values);

// Adds the built-in text watermarks to the printer's watermark store when its DriverFeature asks
// for them and it has a store; texts already there are not added twice. Returns how many were added.
int create_default_watermarks(const std::u16string& printer);

}  // namespace nx::cli
