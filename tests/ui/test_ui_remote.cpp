// Windows of other processes: a published window is found and posted to from another process;
// a datagram from another user is dropped; the socket is private; a dead window's socket goes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "nx/root.h"
#include "nx/ui-remote.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
constexpr const char16_t* kClass = u"StatusMonitorTest";
constexpr const char16_t* kTitle = u"MFP Status Monitor";
// resident_proc answers this message by quitting with its wParam, so the child's exit code shows
// which post arrived.
constexpr UINT kPing = WM_USER + 3;

LRESULT resident_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kPing) {
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class Remote : public uitest::Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // Each process gets its own root; NXPRINT_ROOT names it and reset_root makes the library use
    // it, so published sockets land under root_/ui/windows.
    root_ = fs::path(testing::TempDir()) / ("nxui-remote-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ::setenv("NXPRINT_ROOT", root_.c_str(), 1);
    nx::reset_root();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
    Headless::TearDown();
  }
  fs::path windows_dir() const { return root_ / "ui" / "windows"; }

  // A child process with a resident window that waits for kPing and exits with its wParam
  // (or 99 after two seconds).
  pid_t start_resident() {
    // The child exits with 98 if it cannot create or publish the window. The two-second timer
    // quits with 99, so a lost ping cannot leave waitpid hanging.
    const pid_t pid = ::fork();
    if (pid == 0) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = resident_proc;
      wc.lpszClassName = kClass;
      RegisterClass(&wc);
      const HWND w =
          CreateWindowEx(0, kClass, kTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      if (w == nullptr || !nx::ui::publish_window(w)) ::_exit(98);
      SetTimer(nullptr, 0, 2000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
      MSG m{};
      while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
      DestroyWindow(w);
      ::_exit(static_cast<int>(m.wParam));
    }
    return pid;
  }
  // Polls 200 times at 10 ms intervals, about two seconds, giving the child time to publish its
  // window.
  HWND wait_for_window() {
    for (int i = 0; i < 200; ++i) {
      if (const HWND h = FindWindow(kClass, kTitle)) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  // A child killed by a signal gives -1, so it cannot match any expected exit code.
  static int exit_code(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
};

TEST_F(Remote, APostedMessageReachesTheWindowOfAnotherProcess) {
  const pid_t child = start_resident();
  const HWND remote = wait_for_window();
  ASSERT_NE(remote, nullptr) << "the resident window was not found";
  EXPECT_NE(FindWindow(nullptr, kTitle), nullptr) << "found by its title alone";
  EXPECT_EQ(FindWindow(u"OtherClass", kTitle), nullptr);
  EXPECT_TRUE(PostMessage(remote, kPing, 42, 0));
  // The wParam 42 passed through the socket comes back as the child's exit code.
  EXPECT_EQ(exit_code(child), 42);

  // The window's socket was private while it lived, and went with the window.
  struct stat st {};
  ASSERT_EQ(::stat(windows_dir().c_str(), &st), 0);
  // The folder of sockets is only for its owner; once the window is destroyed its socket is gone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(windows_dir()));
  // With the window and its socket gone, the post has nowhere to go and fails.
  EXPECT_FALSE(PostMessage(remote, kPing, 1, 0)) << "nobody listens any more";
}

TEST_F(Remote, TheSocketIsReadableByItsOwnerOnly) {
  const pid_t child = start_resident();
  const HWND remote = wait_for_window();
  ASSERT_NE(remote, nullptr);
  bool checked = false;
  for (const auto& e : fs::directory_iterator(windows_dir())) {
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Each socket file is a socket, and only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    checked = true;
  }
  EXPECT_TRUE(checked);
  // Ping 0 ends the child's loop with exit code 0.
  PostMessage(remote, kPing, 0, 0);
  EXPECT_EQ(exit_code(child), 0);
}

// Root may claim another user's credentials on a datagram: the window must drop it, whatever the
// file modes allowed.
TEST_F(Remote, ADatagramFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "claiming another user's credentials needs root";
  // The resident window lives in this process, so the refusal is counted here.
  WNDCLASSW wc{};
  wc.lpfnWndProc = resident_proc;
  wc.lpszClassName = u"RefusingWindow";
  RegisterClass(&wc);
  const HWND w = CreateWindowEx(0, u"RefusingWindow", u"Refuser", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(nx::ui::publish_window(w));
  fs::path socket_file;
  // Only this process's window is published here, so the folder holds exactly one socket.
  for (const auto& e : fs::directory_iterator(windows_dir())) socket_file = e.path();
  ASSERT_FALSE(socket_file.empty());

  auto send_as = [&](uid_t uid, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_file.string();
    // sun_path must hold the path and its terminating zero.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A 40-byte buffer that starts with the eight header bytes shown; bytes 8 and 9 hold kPing,
    // low byte first.
    unsigned char d[40] = {'N', 'X', 'W', 'M', 1, 0, 0, 0};
    d[8] = static_cast<unsigned char>(kPing & 0xFF);
    d[9] = static_cast<unsigned char>(kPing >> 8);
    d[16] = 7;  // wParam
    // size sets how much of the buffer is sent: 32 bytes for a whole message, 5 for one cut short
    // inside the header.
    iovec iov{d, size};
    // The buffer is aligned so that CMSG_FIRSTHDR can place a cmsghdr at its start.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr m{};
    m.msg_name = &addr;
    m.msg_namelen = sizeof addr;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    // SCM_CREDENTIALS carries the claimed user id; only root may claim a user that is not its own.
    const ucred cred{::getpid(), uid, ::getgid()};
    std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
    const bool sent = ::sendmsg(fd, &m, 0) == static_cast<ssize_t>(size);
    ::close(fd);
    return sent;
  };
  if (socket_file.string().size() >= sizeof(sockaddr_un{}.sun_path))
    GTEST_SKIP() << "temporary folder path too long";
  const std::size_t refused_before = nx::ui::refused_remote_messages();
  // 65534 is not root's own user, so the window must drop this datagram even though the kernel let
  // it through.
  ASSERT_TRUE(send_as(65534, 32)) << "root may claim another user";
  ASSERT_TRUE(send_as(0, 5)) << "a short datagram";
  MSG m{};
  // Posted messages would wait in this thread's queue, since the window belongs to this thread.
  EXPECT_FALSE(PeekMessage(&m, nullptr, kPing, kPing, PM_REMOVE)) << "neither reaches the window";
  EXPECT_EQ(nx::ui::refused_remote_messages(), refused_before + 2);
  ASSERT_TRUE(send_as(0, 32));
  ASSERT_TRUE(PeekMessage(&m, nullptr, kPing, kPing, PM_REMOVE)) << "our own user's message arrives";
  EXPECT_EQ(m.wParam, 7u);
  DestroyWindow(w);
  UnregisterClass(u"RefusingWindow", nullptr);
  // Destroying the window withdraws its socket.
  EXPECT_TRUE(fs::is_empty(windows_dir()));
}

TEST_F(Remote, ASocketLeftByADeadProcessIsRemoved) {
  // The child publishes a window and exits without destroying it, so its socket file stays in the
  // folder.
  const pid_t child = ::fork();
  if (child == 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = resident_proc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    const HWND w =
        CreateWindowEx(0, kClass, kTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ::_exit(w != nullptr && nx::ui::publish_window(w) ? 0 : 1);  // dies without withdrawing
  }
  ASSERT_EQ(exit_code(child), 0);
  ASSERT_FALSE(fs::is_empty(windows_dir()));
  // The lookup finds no live owner for the stale socket, and the folder is empty afterwards.
  EXPECT_EQ(FindWindow(kClass, kTitle), nullptr);
  EXPECT_TRUE(fs::is_empty(windows_dir())) << "the stale socket is gone";
}

}  // namespace
