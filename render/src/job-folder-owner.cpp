// The owner files of job folders: taken at the folder's creation, dropped at the document's end,
// and looked at to remove the folders of processes that are gone.
#include "nx/job-folder-owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "nx/lasting.h"

namespace {

constexpr char kOwnerFile[] = ".owner";

struct Owned {
  std::mutex mutex;                // guards `fds`
  std::map<std::string, int> fds;  // folder -> descriptor holding the owner file's lock
};

Owned& owned() {
  return nx::lasting<Owned>();
}

nx::AtUnload g_release([] {
  Owned& o = owned();
  std::lock_guard lock(o.mutex);
  nx::release_when_empty(o.fds);
});

std::string key_of(const std::filesystem::path& folder) {
  std::string key = folder.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// "8-4-4-4-12" hexadecimal digits: the only names a job folder gets.
bool is_job_folder_name(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

}  // namespace

namespace nx {

bool own_job_folder(const std::filesystem::path& folder) {
  // Locked under a temporary name and then renamed: an owner file that can be seen is always
  // locked, so another process's sweep never takes a folder that is being set up for dead.
  std::string temp = (folder / ".owner.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.c_str(), (folder / kOwnerFile).c_str()) != 0) {
    ::unlink(temp.c_str());
    ::close(fd);
    return false;
  }
  Owned& o = owned();
  std::lock_guard lock(o.mutex);
  auto [it, added] = o.fds.emplace(key_of(folder), fd);
  if (!added) {
    ::close(it->second);
    it->second = fd;
  }
  return true;
}

void release_job_folder(const std::filesystem::path& folder) {
  Owned& o = owned();
  std::lock_guard lock(o.mutex);
  const auto it = o.fds.find(key_of(folder));
  if (it == o.fds.end()) return;
  ::unlink((folder / kOwnerFile).c_str());
  ::close(it->second);
  o.fds.erase(it);
}

int remove_abandoned_job_folders(const std::filesystem::path& base) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    if (!is_job_folder_name(entry.path().filename().string()) || !entry.is_directory(ec)) continue;
    const int fd = ::open((entry.path() / kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // kept on purpose, or not a job folder of this driver
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) {
      std::error_code gone;
      std::filesystem::remove_all(entry.path(), gone);
      if (!gone) ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace nx
