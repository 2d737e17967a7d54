// Published windows and windows of other processes: a Unix datagram socket per published window
// under the root, a 32-byte datagram per posted message, the sender's credentials checked.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "nx/root.h"
#include "nx/strings.h"
#include "nx/ui-remote.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

namespace fs = std::filesystem;

// Each datagram starts with these four bytes, followed by kVersion as a little-endian 32-bit
// value; drain_remote refuses a datagram whose first eight bytes differ.
constexpr char kMagic[4] = {'N', 'X', 'W', 'M'};
constexpr std::uint32_t kVersion = 1;
// The layout is little-endian: bytes 0–3 are the magic, 4–7 the version, 8–11 the message, 12–15
// stay zero, 16–23 hold wparam and 24–31 hold lparam.
constexpr std::size_t kDatagram = 32;

// There is one of these per published window of this process. The thread is how drain_remote and
// remote_fds select sockets, and withdraw_window closes fd and removes file.
struct Published {
  DWORD thread;
  int fd;
  fs::path file;
};

std::mutex remote_mutex;  // guards g_published, g_proxies, g_next_proxy
std::map<HWND, Published> g_published;
std::map<HWND, fs::path> g_proxies;  // handles of windows of other processes
// A proxy handle is taken by adding 4 before use, so the first is 0x7F000004; the counter only
// grows, so a handle is not handed out twice.
ULONG_PTR g_next_proxy = 0x7F000000;
// Counts the datagrams drain_remote dropped. It is atomic because any draining thread bumps it
// outside remote_mutex.
std::atomic<std::size_t> g_refused{0};

// Hashes a name case-insensitively for ASCII letters only. Each code unit is folded in as its low
// byte and then its high byte (xor, then multiply), so every process derives the same eight hex
// digits for the same name.
std::uint32_t name_hash(std::u16string_view s) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    h = (h ^ (c & 0xFF)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  }
  return h;
}

// Gives eight lowercase hex digits, zero-padded: 0x2A becomes "0000002a", so each hash field of a
// socket file name has a fixed width.
std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Creates root/ui/windows if needed and narrows both folders to 0700 without checking the chmod
// results. It returns false only when the root is unknown or the folders cannot be created.
bool windows_folder(fs::path* out) {
  fs::path root;
  if (!nx::folder_path(nx::Folder::Root, root)) return false;
  const fs::path dir = root / "ui" / "windows";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  ::chmod((root / "ui").c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  *out = dir;
  return true;
}

// A socket address for a file whose path may be longer than sun_path: through an open handle of
// its folder ("/proc/self/fd/N/name").
struct Address {
  int dir_fd = -1;
  sockaddr_un addr{};
  socklen_t len = 0;
  ~Address() {
    if (dir_fd >= 0) ::close(dir_fd);
  }
  // Returns false when the folder cannot be opened or when the path plus its terminator does not
  // fit in sun_path. The stored length counts the terminating zero.
  bool set(const fs::path& file) {
    dir_fd = ::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    const std::string p = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + file.filename().string();
    if (p.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
    return true;
  }
};

// Little-endian whatever the host order: put32(p, 0x01020304) writes 04 03 02 01, and get32 reads
// the same value back.
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Whether a process listens on the socket file.
bool alive(const fs::path& file) {
  // Connecting a datagram socket to the path succeeds only while some socket is bound there. A
  // file left by an ended process is refused, and any failure along the way counts as not alive.
  Address a;
  if (!a.set(file)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Returns a proxy for the first socket file, in directory order, whose hash fields match. Only the
// hashes are compared, so two titles with the same hash are not told apart. A later search that
// reaches the same file gets the same proxy back.
HWND find_remote_window(std::u16string_view cls, std::u16string_view title, bool any_class, bool any_title) {
  fs::path dir;
  if (!windows_folder(&dir)) return nullptr;
  const std::string want_class = any_class ? "" : hex8(name_hash(cls));
  const std::string want_title = any_title ? "" : hex8(name_hash(title));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Names look like "cccccccc-tttttttt-pppppppp.sock", 31 characters in all: the class hash at
    // offset 0, the title hash at offset 9, then the process id in hex. Anything else in the
    // folder is skipped.
    if (name.size() != 8 + 1 + 8 + 1 + 8 + 5 || name.substr(name.size() - 5) != ".sock") continue;
    if (!want_class.empty() && name.compare(0, 8, want_class) != 0) continue;
    if (!want_title.empty() && name.compare(9, 8, want_title) != 0) continue;
    {
      // Our own published windows are found by the local search.
      std::lock_guard lock(remote_mutex);
      bool ours = false;
      for (const auto& [h, p] : g_published) ours = ours || p.file == entry.path();
      if (ours) continue;
    }
    // The lock was released before this connect test, so no socket call runs under remote_mutex. A
    // dead file is deleted so that later scans skip it at once.
    if (!alive(entry.path())) {
      fs::remove(entry.path(), ec);  // left behind by a process that ended
      continue;
    }
    std::lock_guard lock(remote_mutex);
    for (const auto& [h, p] : g_proxies)
      if (p == entry.path()) return h;
    g_next_proxy += 4;
    const HWND h = reinterpret_cast<HWND>(g_next_proxy);
    g_proxies.emplace(h, entry.path());
    return h;
  }
  return nullptr;
}

bool is_remote(HWND hwnd) {
  std::lock_guard lock(remote_mutex);
  return g_proxies.count(hwnd) != 0;
}

// Copies the path under the lock and sends without holding it. Any failure erases the proxy,
// whether there is no socket, the address does not fit, or the send is short or failed. After that
// this call fails with ERROR_INVALID_WINDOW_HANDLE and IsWindow reports false.
bool post_remote(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  fs::path file;
  {
    std::lock_guard lock(remote_mutex);
    const auto it = g_proxies.find(hwnd);
    if (it == g_proxies.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    file = it->second;
  }
  unsigned char d[kDatagram] = {};
  std::memcpy(d, kMagic, 4);
  put32(d + 4, kVersion);
  put32(d + 8, msg);
  put64(d + 16, static_cast<std::uint64_t>(wparam));
  put64(d + 24, static_cast<std::uint64_t>(lparam));
  Address a;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && a.set(file) &&
                  ::sendto(fd, d, sizeof d, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a.addr),
                           a.len) == static_cast<ssize_t>(sizeof d);
  if (fd >= 0) ::close(fd);
  if (!ok) {
    // The window's process has gone: the handle no longer names a window.
    std::lock_guard lock(remote_mutex);
    g_proxies.erase(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  return ok;
}

// Collects this thread's (window, descriptor) pairs under the lock, then reads each socket without
// the lock until recvmsg reports nothing left. Each accepted datagram becomes a PostMessage to its
// window.
void drain_remote(DWORD thread) {
  std::vector<std::pair<HWND, int>> mine;
  {
    std::lock_guard lock(remote_mutex);
    for (const auto& [h, p] : g_published)
      if (p.thread == thread) mine.emplace_back(h, p.fd);
  }
  for (const auto& [hwnd, fd] : mine) {
    for (;;) {
      // One byte larger than a datagram, so a longer one shows up as n == 33 or as MSG_TRUNC and
      // is refused.
      unsigned char d[kDatagram + 1];
      iovec iov{d, sizeof d};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr m{};
      m.msg_iov = &iov;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd, &m, MSG_DONTWAIT);
      if (n < 0) break;
      bool from_us = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
          ucred cred{};
          std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
          // SO_PASSCRED makes the kernel attach the sender's credentials. Only a sender with our
          // effective user id is accepted, and a datagram that carries none is refused.
          from_us = cred.uid == ::geteuid();
        }
      }
      if (!from_us || n != static_cast<ssize_t>(kDatagram) || (m.msg_flags & MSG_TRUNC) ||
          std::memcmp(d, kMagic, 4) != 0 || get32(d + 4) != kVersion) {
        // A refused datagram is only counted, and the loop goes on to the next one.
        g_refused.fetch_add(1);
        continue;
      }
      PostMessage(hwnd, get32(d + 8), static_cast<WPARAM>(get64(d + 16)), static_cast<LPARAM>(get64(d + 24)));
    }
  }
}

// The list is copied under the lock, so the caller can use it after the lock is released.
std::vector<int> remote_fds(DWORD thread) {
  std::vector<int> out;
  std::lock_guard lock(remote_mutex);
  for (const auto& [h, p] : g_published)
    if (p.thread == thread) out.push_back(p.fd);
  return out;
}

// Does nothing for a window that is not published. Removing the file stops scans in other
// processes from finding the window.
void withdraw_window(HWND hwnd) {
  std::lock_guard lock(remote_mutex);
  const auto it = g_published.find(hwnd);
  if (it == g_published.end()) return;
  ::close(it->second.fd);
  std::error_code ec;
  fs::remove(it->second.file, ec);
  g_published.erase(it);
}

}  // namespace nx::ui::detail

namespace nx::ui {

// Works only for a top-level window and only on its owning thread. Publishing a window twice
// returns true without opening a second socket.
bool publish_window(HWND hwnd) {
  using namespace detail;
  Window* w = find(hwnd);
  if (w == nullptr) return false;
  if (w->parent != nullptr || w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (w->published) return true;
  fs::path dir;
  if (!windows_folder(&dir)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The name holds the class hash, the title hash and this process id. A second window here with
  // the same two hashes finds the file alive, so bind fails and ERROR_ACCESS_DENIED is returned.
  const fs::path file = dir / (hex8(name_hash(w->cls->name)) + "-" + hex8(name_hash(w->text)) + "-" +
                               hex8(static_cast<std::uint32_t>(::getpid())) + ".sock");
  std::error_code ec;
  // A file left by an ended process that had the same id would make bind fail, so it is removed
  // first.
  if (fs::exists(file, ec) && !alive(file)) fs::remove(file, ec);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  Address a;
  const int on = 1;
  // The folder is 0700, so nobody else reaches the socket before it is narrowed to 0600 (the
  // process's umask is left alone: other threads may be creating files meanwhile).
  const bool ok =
      fd >= 0 && a.set(file) && ::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0 &&
      ::chmod(file.c_str(), 0600) == 0 && ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
  if (!ok) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  {
    std::lock_guard lock(remote_mutex);
    g_published[hwnd] = Published{w->thread, fd, file};
  }
  w->published = true;
  return true;
}

std::size_t refused_remote_messages() {
  return detail::g_refused.load();
}

}  // namespace nx::ui
