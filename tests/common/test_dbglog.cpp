/*
 * Tests the debug trace. Each test installs a printer whose data values hold the seven trace
 * settings, and has the trace read them for one component. It then writes trace lines and compares
 * the shared log file, or captured stderr, byte for byte. A fresh printer is added for every
 * settings change, and TearDown switches the trace off. This matters because a later read that
 * lacks a value keeps the earlier one.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx_test_root.h"

namespace {

namespace fs = std::filesystem;

// Field order follows the printer values written in use(): DebugLevel, WMsg2File and then one
// switch per component; brace lists in the tests rely on it.
struct DebugSettings {
  DWORD level = 1, to_file = 1, drv = 0, ui = 0, lm = 0, sm = 0, dll32 = 0;
};

// Appended by the trace to error lines, both Dbg_LogError and Dbg_Print at level 4, before the
// line ending.
const char* const kMarker = "-------------------------------------->ERROR";

class DbgLogTest : public nxtest::RootTest {
 protected:
  void TearDown() override {
    // Leave the trace off for the next test (absent values keep the previous ones).
    use(DbgComponent::Drv, DebugSettings{0, 0, 0, 0, 0, 0, 0});
  }

  // Installs a printer with these seven values and reads them for the component.
  void use(DbgComponent component, const DebugSettings& s) {
    // Each call makes a new name, so add_printer never meets an existing one: the first is "Trace
    // A", the second "Trace B".
    std::u16string name = u"Trace " + std::u16string(1, static_cast<char16_t>(u'A' + printers_++));
    nx::spool::PrinterDefinition def;
    def.name = name;
    def.port = u"NUL:";
    def.driver = u"nx";
    def.data = {nx::spool::dword_value(u"DebugLevel", s.level),
                nx::spool::dword_value(u"WMsg2File", s.to_file),
                nx::spool::dword_value(u"Drv", s.drv),
                nx::spool::dword_value(u"UI", s.ui),
                nx::spool::dword_value(u"LM", s.lm),
                nx::spool::dword_value(u"SM", s.sm),
                nx::spool::dword_value(u"DLL32", s.dll32)};
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
    // Happens only after the printer exists; a failed add returns early through ASSERT_TRUE, so
    // settings are never read from a missing printer.
    Dbg_ReadSettings(component, name.c_str());
  }

  // Every component writes to this one file, so tests delete it or expect it absent before
  // comparing.
  fs::path log_path() const { return nx::folder(nx::Folder::CommonDocuments) / "GDI_Driver.log"; }

  std::string log() const {
    std::ifstream f(log_path(), std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The sequence every format test writes.
  static void trace_sample() {
    // Depths traced: FuncA enters at 2, FuncB at 4. Prints made inside FuncA are indented to depth
    // 2, and each exit line is indented to the depth it returns to.
    Dbg_LogIn("FuncA");
    Dbg_Log("FuncA", "val = %d", 5);
    Dbg_LogError("FuncA", "bad %s", "x");
    Dbg_Print(1, "p%d", 1);
    Dbg_Print(2, "two");
    Dbg_Print(4, "e");
    Dbg_LogIn("FuncB");
    Dbg_LogOut();
    Dbg_LogOut();
  }

  int printers_ = 0;
};

TEST_F(DbgLogTest, LineFormatsPerComponentAreByteExact) {
  struct Case {
    DbgComponent component;
    DebugSettings settings;
    std::string prefix;
    char indent;
  };
  const Case cases[] = {
      {DbgComponent::Drv, {1, 1, 1, 0, 0, 0, 0}, "Drv::", '-'},
      {DbgComponent::UI, {1, 1, 0, 1, 0, 0, 0}, "UI::", '+'},
      {DbgComponent::LM, {1, 1, 0, 0, 1, 0, 0}, "LM::", '@'},
      {DbgComponent::SM, {1, 1, 0, 0, 0, 1, 0}, "SM::", '='},
      {DbgComponent::DLL32, {1, 1, 0, 0, 0, 0, 1}, "T32::", '#'},
  };
  for (const Case& c : cases) {
    // Each case compares only its own output; removing a file that is not there is not an error.
    fs::remove(log_path());
    use(c.component, c.settings);
    ASSERT_TRUE(Dbg_IsOn()) << c.prefix;
    trace_sample();
    std::string i1(2, c.indent), i2(4, c.indent);
    const std::string& p = c.prefix;
    // Log and LogError lines carry no indent and name the function in brackets. Print lines take
    // the name of the innermost open function.
    std::string expected = i1 + p + "FuncA in, 2\r\n" +               //
                           p + "[FuncA]::val = 5\r\n" +               //
                           p + "[FuncA]::bad x" + kMarker + "\r\n" +  //
                           i1 + p + "FuncA::p1\r\n" +                 //
                           i1 + p + "FuncA::two\r\n" +                //
                           i1 + p + "FuncA::e" + kMarker + "\r\n" +   //
                           i2 + p + "FuncB in, 4\r\n" +               //
                           i1 + p + "FuncB out\r\n" +                 //
                           p + "FuncA out\r\n";
    EXPECT_EQ(log(), expected) << p;
  }
}

TEST_F(DbgLogTest, DebugLevelTwoHidesEntryAndExitButNotPrintsOfLevelTwo) {
  // Level 2 drops the entry, exit and level-1 print lines, but keeps Log, LogError and prints of
  // levels 2 and 4.
  use(DbgComponent::LM, {2, 1, 0, 0, 1, 0, 0});
  trace_sample();
  std::string expected = std::string("LM::[FuncA]::val = 5\r\n") +  //
                         "LM::[FuncA]::bad x" + kMarker + "\r\n" +  //
                         "@@LM::FuncA::two\r\n" +                   //
                         "@@LM::FuncA::e" + kMarker + "\r\n";
  EXPECT_EQ(log(), expected);
}

TEST_F(DbgLogTest, TraceIsOffWithoutLevelOrOwnSwitch) {
  // DebugLevel 0 turns the trace off even with every switch set.
  use(DbgComponent::UI, {0, 1, 1, 1, 1, 1, 1});  // DebugLevel 0
  EXPECT_FALSE(Dbg_IsOn());
  trace_sample();
  use(DbgComponent::UI, {1, 1, 1, 0, 1, 1, 1});  // every switch but the UI's own
  EXPECT_FALSE(Dbg_IsOn());
  trace_sample();
  EXPECT_FALSE(fs::exists(log_path()));
  // The trace is on here, but WMsg2File 0 keeps it from creating the file.
  use(DbgComponent::UI, {1, 0, 0, 1, 0, 0, 0});  // on, but not to the file
  EXPECT_TRUE(Dbg_IsOn());
  trace_sample();
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(DbgLogTest, CommaNamesAndAbsentValuesKeepThePreviousSettings) {
  use(DbgComponent::SM, {1, 1, 0, 0, 0, 1, 0});
  // After this comma name, the trace stays on with the settings read before.
  Dbg_ReadSettings(DbgComponent::SM, u"\\\\server\\Office,LocalsplOnly");
  EXPECT_TRUE(Dbg_IsOn());
  // A printer without any of the values: all seven keep their previous value.
  nx::spool::PrinterDefinition bare;
  bare.name = u"Bare";
  bare.port = u"NUL:";
  bare.driver = u"nx";
  ASSERT_TRUE(nx::spool::add_printer(bare));
  Dbg_ReadSettings(DbgComponent::SM, u"Bare");
  EXPECT_TRUE(Dbg_IsOn());
  Dbg_Log("F", "still on");
  EXPECT_EQ(log(), "SM::[F]::still on\r\n");
}

TEST_F(DbgLogTest, FileLinesAreInTheAnsiCodePage) {
  use(DbgComponent::Drv, {1, 1, 1, 0, 0, 0, 0});
  // Set before logging so the check below shows the logger restores the caller's last error.
  SetLastError(1234);
  Dbg_Log("F", "caf\xC3\xA9 \xE4\xB8\xAD");  // "café 中" in UTF-8
  EXPECT_EQ(log(), "Drv::[F]::caf\xE9 ?\r\n");
  EXPECT_EQ(GetLastError(), 1234u);  // the failed conversion of one character does not leak out
}

TEST_F(DbgLogTest, DebuggerOutputOnlyWithTheEnvironmentSwitch) {
  // File output is off, so only stderr can receive these lines.
  use(DbgComponent::Drv, {1, 0, 1, 0, 0, 0, 0});
  ::unsetenv("NXPRINT_DEBUG");
  testing::internal::CaptureStderr();
  Dbg_Log("F", "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::setenv("NXPRINT_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  Dbg_LogIn("F");
  Dbg_LogOut();
  std::string out = testing::internal::GetCapturedStderr();
  ::unsetenv("NXPRINT_DEBUG");
  // Stderr lines end in a bare newline, while the file uses CR LF.
  EXPECT_EQ(out, "--Drv::F in, 2\nDrv::F out\n\n");  // exit lines are followed by an empty line
}

// Threads of one process and two processes append at once: every line arrives whole.
TEST_F(DbgLogTest, ConcurrentWritersKeepLinesWhole) {
  // Each writer does 300 loops, each making one entry, one log and one exit line. With a child
  // process and two threads, every kind must appear 900 times.
  use(DbgComponent::Drv, {1, 1, 1, 0, 0, 0, 0});
  constexpr int kLines = 300;
  auto writer = [](const char* who) {
    for (int i = 0; i < kLines; ++i) {
      DbgScope scope("Worker");
      Dbg_Log("Worker", "%s line %d with some text to make it longer", who, i);
    }
  };
  // Forked before any thread starts, so the child holds a single thread.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writer("child");
    ::_exit(0);
  }
  std::thread a(writer, "threadA"), b(writer, "threadB");
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  std::istringstream in(log());
  std::string line;
  int logs = 0, ins = 0, outs = 0, bad = 0;
  while (std::getline(in, line)) {
    // getline splits at the newline, so a torn or interleaved line shows up here without its
    // trailing CR, or in the catch-all branch below.
    if (line.empty() || line.back() != '\r') {
      ++bad;
      continue;
    }
    line.pop_back();
    if (line.find("Drv::[Worker]::") == 0 &&
        line.find(" with some text to make it longer") != std::string::npos)
      ++logs;
    else if (line.find("Drv::Worker in, ") != std::string::npos)
      ++ins;
    else if (line.find("Drv::Worker out") != std::string::npos)
      ++outs;
    else
      ++bad;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(logs, 3 * kLines);
  EXPECT_EQ(ins, 3 * kLines);
  EXPECT_EQ(outs, 3 * kLines);
}

}  // namespace
