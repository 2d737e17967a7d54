/*
 * Tests nx::write_all, which writes a whole buffer to a descriptor through a write function that
 * can be replaced. scripted_write plays a list of steps kept in globals, so a test can force short
 * writes, EINTR, empty writes or errors. run resets those globals before each script. The test
 * then checks the result, what was written and how many scripted steps were used. The last test
 * uses the default write on a real pipe.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "nx/fdio.h"

namespace {

// A scripted write call: each step either takes up to `take` bytes or fails with `error`.
struct Step {
  ssize_t take;   // bytes taken (0: an empty write), or -1 for a failure
  int error = 0;  // errno of a failure
};

// Shared by scripted_write and run. g_next counts the script steps used so far, and g_written
// collects every byte taken.
std::vector<Step> g_script;
std::size_t g_next = 0;
std::string g_written;

ssize_t scripted_write(int, const void* data, std::size_t bytes) {
  // Beyond the script every call takes all it is given.
  const Step s = g_next < g_script.size() ? g_script[g_next++] : Step{static_cast<ssize_t>(bytes)};
  if (s.take < 0) {
    errno = s.error;
    return -1;
  }
  // A step may take fewer bytes than it is offered but never more.
  const std::size_t n = std::min(bytes, static_cast<std::size_t>(s.take));
  g_written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

bool run(const std::vector<Step>& script, const std::string& data) {
  g_script = script;
  g_next = 0;
  g_written.clear();
  // Descriptor 3 is passed as given; scripted_write ignores it.
  return nx::write_all(3, data.data(), data.size(), scripted_write);
}

TEST(WriteAll, ShortWritesAreContinued) {
  // Traced: the steps take 3, 1 and 4 bytes, 8 of the 10, and a call past the script takes the
  // last 2.
  EXPECT_TRUE(run({{3}, {1}, {4}}, "0123456789"));
  EXPECT_EQ(g_written, "0123456789");
}

TEST(WriteAll, InterruptedCallsAreRetried) {
  // The EINTR steps take nothing. After "ab", two more EINTR follow, then a call past the script
  // writes "cdef". g_next is therefore 4 and not 5.
  EXPECT_TRUE(run({{-1, EINTR}, {2}, {-1, EINTR}, {-1, EINTR}}, "abcdef"));
  EXPECT_EQ(g_written, "abcdef");
  EXPECT_EQ(g_next, 4u);
}

TEST(WriteAll, AnEmptyWriteIsAFailureNotAnEndlessLoop) {
  errno = 0;
  // A call that takes 0 bytes ends the loop with errno EIO, leaving only "ab" written.
  EXPECT_FALSE(run({{2}, {0}}, "abcdef"));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(g_written, "ab");
  EXPECT_EQ(g_next, 2u) << "no call after the empty write";
}

TEST(WriteAll, AFailedCallKeepsItsErrno) {
  EXPECT_FALSE(run({{1}, {-1, ENOSPC}}, "abc"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(g_written, "a");
}

TEST(WriteAll, NothingToWriteMakesNoCall) {
  // The only step would fail with EBADF, so any call at all would show up in g_next.
  EXPECT_TRUE(run({{-1, EBADF}}, ""));
  EXPECT_EQ(g_next, 0u);
}

TEST(WriteAll, WritesThroughARealPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data(1000, 'x');
  // 1000 bytes fit in the pipe buffer, so the write completes with no reader running.
  EXPECT_TRUE(nx::write_all(fds[1], data.data(), data.size()));
  ::close(fds[1]);
  std::string got(2000, '\0');
  std::size_t have = 0;
  ssize_t n = 0;
  while ((n = ::read(fds[0], got.data() + have, got.size() - have)) > 0) have += static_cast<std::size_t>(n);
  ::close(fds[0]);
  EXPECT_EQ(have, data.size());
  // fds[1] was closed above, so the write fails with EBADF.
  EXPECT_FALSE(nx::write_all(fds[1], data.data(), data.size())) << "a closed descriptor";
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
