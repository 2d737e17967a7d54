// Who owns a job folder. Every document gets a folder of its own for its spooled pages under the
// driver's base folder; a process that is killed leaves its folder behind. While a process works
// with a folder it holds a lock on an owner file in it (".owner", an flock, which goes with the
// process however it ends), so a later document can tell abandoned folders from live ones and
// remove them. A folder kept on purpose (job build, debug dumps) loses its owner file when its
// document ends and is never removed this way; nor is a folder without one.
#pragma once

#include <filesystem>

namespace nx {

// Marks `folder` as owned by this process until release_job_folder(); false when the owner file
// cannot be made (the folder then simply is not recognised as abandoned later).
bool own_job_folder(const std::filesystem::path& folder);
// Drops the mark: the owner file goes (the folder itself stays).
void release_job_folder(const std::filesystem::path& folder);
// Removes the folders under `base` whose name is a job folder's (a UUID) and whose owner file no
// process holds. Returns how many went.
int remove_abandoned_job_folders(const std::filesystem::path& base);

}  // namespace nx
