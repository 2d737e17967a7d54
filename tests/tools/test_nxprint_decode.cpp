// `nxprint decode` as a user runs it: exit codes, the files it writes, the key from a printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nx/spool-admin.h"
#include "nx_test_root.h"
#include "stream_writer.h"

// Runs the built nxprint program as a child process against job streams written under the test
// root, then checks its exit code, its stderr text and the files it leaves in the output folder.
// The fixture's run spawns the program with stdout discarded and stderr captured in a file, waits
// for it, and reads that file back. write_stream and read move raw bytes to and from files under
// root(). The tests expect exit 0 on success, 1 for usage errors and 2 for bad input. environ is
// declared so that posix_spawn hands the child this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// exit_code stays -1 when the spawn fails or the child does not exit normally, for example when a
// signal ends it.
struct Outcome {
  int exit_code = -1;
  std::string err;
};

class NxprintDecode : public nxtest::RootTest {
 protected:
  // NXPRINT_PROGRAM is expected as a build-time macro. Without it the path is empty, fs::exists
  // rejects it, and SetUp fails every test.
  fs::path program() const {
#ifdef NXPRINT_PROGRAM
    return NXPRINT_PROGRAM;
#else
    return {};
#endif
  }

  // args is taken by value because argv points into its strings through data(), so they must stay
  // alive until posix_spawn returns.
  Outcome run(std::vector<std::string> args) {
    // A missing program yields the default Outcome: exit_code -1 and empty err.
    if (!fs::exists(program())) return {};
    args.insert(args.begin(), program().string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path err = root() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // fd 1 goes to /dev/null. fd 2 is truncated on every spawn, so err holds only that run's
    // messages.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Code -1 tells a crash apart from any real exit status, which always falls in 0 to 255.
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // This is read only after waitpid, so everything the child wrote is already in the file.
    std::ifstream in(err);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
  }

  fs::path write_stream(const std::string& name, const std::string& bytes) {
    const fs::path p = root() / name;
    // Binary mode keeps the stream bytes exactly as built.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(program())) << "nxprint is not built at " << program();
  }
};

TEST_F(NxprintDecode, WritesPagesAndSummary) {
  const fs::path stream = write_stream(
      "job.prn",
      nxtest::job_stream(nxtest::TestJob{}, {nxtest::text_page(200, 50), nxtest::text_page(64, 8)}));
  const fs::path out = root() / "out";
  const Outcome r = run({"decode", stream.string(), "-o", out.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* page : {"page-0001.png", "page-0002.png"}) {
    // The first eight bytes must be the PNG file signature.
    EXPECT_EQ(read(out / page).substr(0, 8), "\x89PNG\r\n\x1a\n") << page;
  }
  const std::string json = read(out / "summary.json");
  EXPECT_NE(json.find("\"complete\": true"), std::string::npos) << json;
  // No partial summary file may be left next to the finished one.
  EXPECT_FALSE(fs::exists(out / "summary.json.part"));
}

TEST_F(NxprintDecode, DamagedStreamIsBadInput) {
  const std::string good = nxtest::job_stream(nxtest::TestJob{}, {nxtest::text_page(200, 50)});
  // Dropping the last 40 bytes damages the end of the job, yet a summary is still expected.
  const fs::path stream = write_stream("cut.prn", good.substr(0, good.size() - 40));
  const Outcome r = run({"decode", stream.string(), "-o", (root() / "out").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(root() / "out" / "summary.json"));  // what could be read is still summarised
}

TEST_F(NxprintDecode, PagesMissingUnderTheTrailersTotalAreAnError) {
  const nxtest::TestJob job;
  const std::string head = nxtest::job_header(job) + nxtest::page_record(nxtest::text_page(64, 8), job);
  // The trailer counts 3 pages but only one page record comes before it, so pages 2 and 3 must be
  // reported missing.
  const fs::path stream = write_stream("lost.prn", head + nxtest::job_trailer(job, head.size(), 3));
  const fs::path out = root() / "out";
  const Outcome r = run({"decode", stream.string(), "-o", out.string()});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("pages 2 to 3 are missing"), std::string::npos) << r.err;
  const std::string json = read(out / "summary.json");
  EXPECT_NE(json.find("\"missing_pages\": [2, 3]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"complete\": false"), std::string::npos) << json;
}

TEST_F(NxprintDecode, UsageErrorsAreExitCodeOne) {
  EXPECT_EQ(run({"decode"}).exit_code, 1);
  // The key and the IV are required together.
  EXPECT_EQ(run({"decode", "x.prn", "--key", "0123456789abcdef"}).exit_code, 1);  // --iv missing
  // Giving a key and IV together with -P is a usage error, so explicit keys and a printer exclude
  // each other.
  EXPECT_EQ(
      run({"decode", "x.prn", "--key", "0123456789abcdef", "--iv", "0123456789abcdef", "-P", "p"}).exit_code,
      1);
  EXPECT_EQ(run({"frobnicate"}).exit_code, 1);
  EXPECT_EQ(run({"--help"}).exit_code, 0);
}

TEST_F(NxprintDecode, MissingFileAndBadKeyAreBadInput) {
  Outcome r = run({"decode", (root() / "none.prn").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot open the stream"), std::string::npos) << r.err;
  const fs::path stream =
      write_stream("job.prn", nxtest::job_stream(nxtest::TestJob{}, {nxtest::text_page(64, 8)}));
  // "short" has 5 characters, and the error quotes that count.
  r = run({"decode", stream.string(), "--key", "short", "--iv", "0123456789abcdef", "-o", root().string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--key has 5 characters"), std::string::npos) << r.err;
}

TEST_F(NxprintDecode, EncryptedStreamWithKeyFromOptionsOrPrinter) {
  nxtest::TestJob job;
  job.encrypt = true;
  job.key = nxtest::test_key();
  const fs::path stream = write_stream("enc.prn", nxtest::job_stream(job, {nxtest::text_page(64, 8)}));
  const fs::path out = root() / "out";

  // Without any key the encrypted page cannot be decoded, so this is bad input.
  Outcome r = run({"decode", stream.string(), "-o", out.string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("encrypted pages were not decoded"), std::string::npos) << r.err;

  r = run({"decode", stream.string(), "-o", out.string(), "--key", "0123456789abcdef", "--iv",
           "fedcba9876543210"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // Registers a printer whose data holds the AES key and IV, so -P takes them from the printer.
  nx::spool::PrinterDefinition p;
  p.name = u"Office Laser";
  p.port = u"NUL:";
  p.driver = u"nxprint";
  p.data = {nx::spool::sz_value(u"AESKey", u"0123456789abcdef"),
            nx::spool::sz_value(u"AESIV", u"fedcba9876543210")};
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(p, &error)) << error;
  // Clearing the folder ensures the page checked below comes from this run.
  fs::remove_all(out);
  r = run({"decode", stream.string(), "-o", out.string(), "-P", "Office Laser"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out / "page-0001.png"));

  // The unknown printer name must appear in the error.
  r = run({"decode", stream.string(), "-o", out.string(), "-P", "No Such Printer"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("No Such Printer"), std::string::npos) << r.err;
}

}  // namespace
