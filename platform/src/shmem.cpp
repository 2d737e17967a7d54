/*
 * Emulates named shared memory with POSIX shm objects. CreateFileMapping and OpenFileMapping
 * create or open the object and register a Mapping handle, MapViewOfFile mmaps a range of it, and
 * UnmapViewOfFile undoes that. Object names include the user id and a hash of the root folder, so
 * other users and other roots get separate objects. Opens and final closes of one name are
 * serialized by a NameLock. Each open Mapping keeps a shared flock, and the closer that can
 * upgrade it to exclusive unlinks the object.
 */
#include "nx/shmem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "nx/lasterror.h"
#include "nx/lasting.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "object-name-private.h"

namespace {

// FNV-1a, 32 bits: a stable hash that an outside program can compute too.
std::uint32_t fnv1a(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Holds the flock of a mapping's name lock file: create, open and the last close of one name
// never overlap, so a closing holder cannot remove a name another process is just opening.
class NameLock {
 public:
  // When the root cannot be resolved or the lock file cannot be opened, fd_ stays -1 and ok() is
  // false. The lock file itself stays on disk; only the flock is released, when the destructor
  // closes the descriptor.
  explicit NameLock(const std::string& encoded) {
    std::filesystem::path root;
    if (!nx::folder_path(nx::Folder::Root, root)) return;
    std::filesystem::path dir = root / "locks";
    ::mkdir(dir.c_str(), 0700);
    std::string file = (dir / ("shm-" + encoded + ".lock")).string();
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~NameLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// One open of a mapping. Every holder keeps a shared flock on its descriptor; the one that can
// take it exclusively on close is the last and removes the name.
class Mapping : public nx::KernelObject {
 public:
  Mapping(int fd, std::string object, std::string encoded, bool writable)
      : fd_(fd), object_(std::move(object)), encoded_(std::move(encoded)), writable_(writable) {}

  // The name lock comes first so that no open of the same name can add a shared holder between the
  // test and the unlink. Dropping this holder's own shared lock first means LOCK_EX|LOCK_NB
  // succeeds only when no other descriptor still holds one.
  ~Mapping() override {
    NameLock lock(encoded_);
    ::flock(fd_, LOCK_UN);
    if (lock.ok() && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(object_.c_str());
    ::close(fd_);
  }

  DWORD wait(DWORD) override {
    SetLastError(ERROR_INVALID_HANDLE);  // a mapping is not something one can wait for
    return WAIT_FAILED;
  }

  int fd() const { return fd_; }
  bool writable() const { return writable_; }

 private:
  const int fd_;
  const std::string object_;
  const std::string encoded_;
  const bool writable_;
};

// The length is kept because munmap needs it, while UnmapViewOfFile receives only the base
// address.
struct View {
  std::shared_ptr<Mapping> mapping;  // keeps the object alive while mapped
  std::size_t length;
};

std::mutex views_mutex;  // guards views
using ViewTable = std::unordered_map<const void*, View>;
ViewTable& views() {
  return nx::lasting<ViewTable>();
}

nx::AtUnload g_views_release([] {
  std::lock_guard lock(views_mutex);
  nx::release_when_empty(views());
});

DWORD win32_of(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOSPC:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
    case EINVAL:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Opens (and with `create_size` > 0 creates) the object; registers a handle.
HANDLE open_mapping(LPCWSTR name, std::size_t create_size, bool writable) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string encoded = nx::object_file_name(nx::u16view(name));
  std::string object = nx::shm_object_name(nx::u16view(name));
  NameLock lock(encoded);
  if (!lock.ok()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  bool existed = false;
  int fd = -1;
  // With a size, the object is first created exclusively. EEXIST marks it as existing and falls
  // through to a plain open, so ERROR_ALREADY_EXISTS can be reported.
  if (create_size > 0) {
    fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) existed = true;
  }
  if (fd < 0 && (create_size == 0 || existed))
    fd = ::shm_open(object.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(win32_of(errno));
    return nullptr;
  }
  struct stat st {};
  // A smaller object is grown to create_size and a larger one is left as it is, so an existing
  // 4096-byte object opened with 8192 becomes 8192 bytes. On failure the object is unlinked only
  // if this call created it.
  if (::fstat(fd, &st) != 0 || (create_size > 0 && static_cast<std::size_t>(st.st_size) < create_size &&
                                ::ftruncate(fd, static_cast<off_t>(create_size)) != 0)) {
    int err = errno;
    ::close(fd);
    if (!existed && create_size > 0) ::shm_unlink(object.c_str());
    SetLastError(win32_of(err));
    return nullptr;
  }
  ::flock(fd, LOCK_SH);
  std::shared_ptr<Mapping> mapping;
  try {
    mapping = std::make_shared<Mapping>(fd, object, encoded, writable);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE h = nx::handle_insert(mapping);
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

namespace nx {

std::string shm_object_name(std::u16string_view name) {
  std::filesystem::path root;
  (void)folder_path(Folder::Root, root);
  char head[64];
  // For uid 1000 the prefix is "/nxprint-1000-", then eight hex digits of the root path's hash and
  // a dash.
  std::snprintf(head, sizeof head, "/nxprint-%u-%08x-", static_cast<unsigned>(::getuid()),
                fnv1a(root.string()));
  return head + object_file_name(name);
}

}  // namespace nx

HANDLE CreateFileMapping(HANDLE hFile, void* lpFileMappingAttributes, DWORD flProtect,
                         DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Only anonymous mappings under 4 GiB with read-write or read-only protection are accepted. A
  // zero size is refused because a nonzero size is what makes open_mapping create.
  if (lpFileMappingAttributes || dwMaximumSizeHigh != 0 || dwMaximumSizeLow == 0 ||
      (flProtect != PAGE_READWRITE && flProtect != PAGE_READONLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return open_mapping(lpName, dwMaximumSizeLow, flProtect == PAGE_READWRITE);
}

HANDLE OpenFileMapping(DWORD dwDesiredAccess, BOOL /*bInheritHandle*/, LPCWSTR lpName) {
  HANDLE h = open_mapping(lpName, 0, (dwDesiredAccess & FILE_MAP_WRITE) != 0);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto mapping = nx::handle_get_as<Mapping>(hFileMappingObject);
  if (!mapping) return nullptr;
  bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !mapping->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The offset must be page aligned and inside the object, and a zero count maps up to the
  // object's end. For example, a 10000-byte object with 4096-byte pages, offset 4096 and count 0
  // gives length 5904.
  std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  struct stat st {};
  if (::fstat(mapping->fd(), &st) != 0 || offset % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) != 0 ||
      offset >= static_cast<std::uint64_t>(st.st_size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::size_t length =
      dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<std::size_t>(st.st_size - offset);
  if (offset + length > static_cast<std::uint64_t>(st.st_size)) {
    SetLastError(ERROR_ACCESS_DENIED);  // a view beyond the object's end, as Windows answers
    return nullptr;
  }
  void* p = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, mapping->fd(),
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The entry holds the Mapping, so closing its handle while views remain keeps the descriptor
  // open. If recording fails, the view is unmapped again.
  try {
    std::lock_guard lock(views_mutex);
    views().emplace(p, View{mapping, length});
  } catch (const std::bad_alloc&) {
    ::munmap(p, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return p;
}

// Only a base address returned by MapViewOfFile is found. The moved-out View drops its Mapping
// reference after munmap, outside the lock, which may run ~Mapping and unlink the name.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  View view;
  {
    std::lock_guard lock(views_mutex);
    auto it = views().find(lpBaseAddress);
    if (it == views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    views().erase(it);
  }
  ::munmap(const_cast<void*>(lpBaseAddress), view.length);
  return TRUE;
}
