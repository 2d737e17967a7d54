// The root folder: everything Windows keeps in well-known places lives under one folder,
// $NXPRINT_ROOT, by default ${XDG_STATE_HOME:-~/.local/state}/nxprint.
//
// Inside it: CommonDocuments/ (the common documents folder), Windows/, Windows/temp/,
// Windows/System32/, Windows/System32/spool/drivers/x64/3/ (the driver folder), Temp/ (the user's
// temporary folder), C/ (the drive root, for paths such as c:\status.x9), registry/, spool/.
// Folders are created 0700 on first use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nx {

enum class Folder {
  Root,
  CommonDocuments,
  Windows,
  WindowsTemp,
  System,
  DriverFolder,
  UserTemp,
  DriveC,
  Registry,
  Spool,
};

// The folder, created with its parents when missing. Returns false and a message that says what
// failed and what to do when it cannot be created (the path stays empty then).
[[nodiscard]] bool folder_path(Folder which, std::filesystem::path& out, std::string* error = nullptr);

// The folder or an empty path when it cannot be created.
std::filesystem::path folder(Folder which);

// Forgets the cached root so that a changed NXPRINT_ROOT takes effect (tests point the root at a
// fresh temporary folder for every case).
void reset_root();

// Maps a path written the Windows way into the root: "c:\status.x9" -> <root>/C/status.x9,
// backslashes become slashes; a path without a drive letter is only converted.
std::filesystem::path map_windows_path(std::string_view windows_path);

}  // namespace nx
