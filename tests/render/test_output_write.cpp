// The retrying write loop and the page-order flush, with a spooler write call that fails on cue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/feature.h"
#include "nx/lasterror.h"
#include "nx/prnt-output.h"
#include "nx/prnt-write.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

// A spooler write call scripted per call: a negative entry fails the call with that error's
// absolute value, a positive one takes at most that many bytes, 0 reports success taking nothing.
struct FakeSpooler {
  // Entry i scripts call i; once the script runs out, each further call uses a step of 1 << 30, so
  // it takes the whole buffer it is given.
  std::vector<long> script;
  // Counts the calls made, including those that failed.
  std::size_t call = 0;
  // Records each pause the write loop asks for, in order.
  std::vector<DWORD> pauses;
  // All the bytes accepted so far, joined in call order.
  std::string received;
  // The handle of the latest call, so a test can tell which handle the caller wrote through.
  HANDLE handle_seen = nullptr;
};
// The seam takes plain function pointers with no context, so the fake is reached through this
// global. SetUp sets it and TearDown clears it.
FakeSpooler* g_fake = nullptr;

// Sets *written to 0 before anything else, so a failing call reports no bytes. A negative step
// sets the last error to its absolute value and fails. Otherwise the call takes min(length, step)
// bytes. For example, step 7 with length 20 takes "0123456", and step 0 succeeds with 0 written.
BOOL fake_write(HANDLE h, LPVOID data, DWORD length, LPDWORD written) {
  FakeSpooler& f = *g_fake;
  f.handle_seen = h;
  const long step = f.call < f.script.size() ? f.script[f.call] : 1L << 30;
  ++f.call;
  *written = 0;
  if (step < 0) {
    SetLastError(static_cast<DWORD>(-step));
    return FALSE;
  }
  const DWORD n = std::min<DWORD>(length, static_cast<DWORD>(step));
  f.received.append(static_cast<const char*>(data), n);
  *written = n;
  return TRUE;
}

// Records the delay instead of sleeping, so the retry tests run at once and can count the pauses.
void fake_pause(DWORD ms) {
  g_fake->pauses.push_back(ms);
}

class OutputWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is set before the seam is installed, so any write through the seam finds a live
    // fake.
    g_fake = &fake_;
    nx::set_output_write_seam(fake_write, fake_pause);
  }
  void TearDown() override {
    // Passes nulls to the seam in place of the fakes, so later tests do not call into this
    // fixture's freed FakeSpooler.
    nx::set_output_write_seam(nullptr, nullptr);
    g_fake = nullptr;
  }
  FakeSpooler fake_;
};

// Twenty bytes, so the partial steps in the scripts below add up to a known total.
const std::string kData = "0123456789abcdefghij";

// Writes all of kData through an arbitrary handle in one call and returns the loop's result.
// *written receives the total bytes taken.
BOOL write_all(DWORD* written) {
  return ENGWRITEPRINTER(reinterpret_cast<HANDLE>(0x77), reinterpret_cast<const BYTE*>(kData.data()),
                         static_cast<DWORD>(kData.size()), written);
}

}  // namespace

// Trace of the script against the 20 bytes: 7 are taken (13 left), five failures each get a pause,
// 5 are taken (8 left), one failure and one zero-byte call each get a pause, and 100 takes the
// last 8. That is 5 + 1 + 1 = 7 pauses, each of 500 ms.
TEST_F(OutputWrite, TransientFailuresAreRetriedAfterAPause) {
  const long kError = -static_cast<long>(ERROR_NOT_ENOUGH_MEMORY);
  // Partial writes advance; five failures in a row are survived; success resets the count.
  fake_.script = {7, kError, kError, kError, kError, kError, 5, kError, 0, 100};
  DWORD written = 0;
  EXPECT_TRUE(write_all(&written));
  EXPECT_EQ(written, kData.size());
  EXPECT_EQ(fake_.received, kData);
  EXPECT_EQ(fake_.pauses, std::vector<DWORD>(7, 500));
}

// Call 1 takes 4 bytes, and calls 2 to 7 fail. The sixth failure in a row ends the loop, so the
// 100 is never reached. written still reports the 4 bytes already taken.
TEST_F(OutputWrite, TheSixthConsecutiveFailureGivesUp) {
  const long kError = -static_cast<long>(ERROR_NOT_ENOUGH_MEMORY);
  fake_.script = {4, kError, kError, kError, kError, kError, kError, 100};
  DWORD written = 0;
  EXPECT_FALSE(write_all(&written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(fake_.call, 7u);
  EXPECT_EQ(fake_.pauses.size(), 5u) << "no pause after the last failure";
}

// The six zero-byte calls are treated as six failures in a row, so the loop stops before the 100
// at index 6.
TEST_F(OutputWrite, ACallThatTakesNothingCountsAsAFailure) {
  fake_.script = {0, 0, 0, 0, 0, 0, 100};
  DWORD written = 0;
  EXPECT_FALSE(write_all(&written));
  EXPECT_EQ(fake_.call, 6u);
}

// A cancelled job ends the loop at the first failure, with no pause and no retry.
TEST_F(OutputWrite, ACancelledJobIsNotRetried) {
  fake_.script = {-static_cast<long>(ERROR_PRINT_CANCELLED), 100};
  DWORD written = 0;
  EXPECT_FALSE(write_all(&written));
  EXPECT_EQ(fake_.call, 1u);
  EXPECT_TRUE(fake_.pauses.empty());
}

// A record whose write fails stays in its slot, uncounted; the next flush writes it, in order,
// through the engine's printer handle.
TEST_F(OutputWrite, FlushKeepsPageOrderAndRetriesAFailedRecord) {
  auto d = std::make_unique<PDEV>();
  // With ThreadJBIGMax set to 2, the test uses slots 0 and 1.
  d->DriverFeature = nx::drv_feature::kGDI;
  d->ThreadJBIGMax = 2;
  // The two handles differ, so handle_seen shows which one the flush used.
  d->hPrinter = reinterpret_cast<HANDLE>(0x11);
  d->hEngPrinter = reinterpret_cast<HANDLE>(0x22);
  // Fills a slot with a MemAlloc copy of text, with its size and data length set, and marks it
  // ready. After a successful flush the slot's fmBits is null, as checked below.
  auto ready = [&](DWORD slot, const char* text) {
    PageJob& j = d->m_JobData.Slot[slot].Job;
    const std::size_t n = std::strlen(text);
    j.fmBits = static_cast<BYTE*>(MemAlloc(n));
    std::memcpy(j.fmBits, text, n);
    j.fmSize = n;
    j.CurPageDataLen = static_cast<DWORD>(n);
    j.DataPresent = 1;
    j.flag = PAGEJOB_RECORD_READY;
  };
  // Only slot 1 is ready, so the flush writes nothing and counts nothing: records go out in slot
  // order.
  ready(1, "second");
  Prnt_FlushAllFinishPage(d.get());
  EXPECT_EQ(d->m_JobData.PageCount.load(), 0u) << "page 2 waits for page 1";
  EXPECT_TRUE(fake_.received.empty());
  ready(0, "first");
  const long kError = -static_cast<long>(ERROR_NOT_ENOUGH_MEMORY);
  // Six failures make the write loop give up on the first record, so slot 0 stays filled and slot
  // 1 waits behind it.
  fake_.script = {kError, kError, kError, kError, kError, kError};
  Prnt_FlushAllFinishPage(d.get());
  EXPECT_EQ(d->m_JobData.PageCount.load(), 0u);
  EXPECT_EQ(d->JobSize, 0u) << "a failed record is not counted";
  EXPECT_NE(d->m_JobData.Slot[0].Job.fmBits, nullptr) << "the record stays";
  // An empty script lets every call take all its bytes. call is reset so the fake starts reading
  // the script from its first entry again.
  fake_.script.clear();
  fake_.call = 0;
  Prnt_FlushAllFinishPage(d.get());
  EXPECT_EQ(d->m_JobData.PageCount.load(), 2u);
  EXPECT_EQ(fake_.received, "firstsecond");
  EXPECT_EQ(fake_.handle_seen, d->hEngPrinter) << "records go through the engine's handle";
  // 5 bytes of "first" plus 6 bytes of "second".
  EXPECT_EQ(d->JobSize, 11u);
  EXPECT_EQ(d->m_JobData.Slot[0].Job.fmBits, nullptr);
  EXPECT_EQ(d->m_JobData.Slot[1].Job.flag.load(), 0u);
}

namespace {

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// With the fake-printer feature records are appended to the dispatch file (created when missing);
// pay-print keeps a copy of each record under its running number. A record that cannot be
// appended stays in its slot.
TEST(OutputWriteFile, FlushAppendsToTheDispatchFileAndDumpsPayPrintRecords) {
  nxtest::TempRoot root;
  auto d = std::make_unique<PDEV>();
  d->DriverFeature = nx::drv_feature::kGDI | nx::drv_feature::kFakePrinter | nx::drv_feature::kTolloATM;
  d->ThreadJBIGMax = 2;
  const std::filesystem::path file = root.path() / "dispatch.prn";
  const std::filesystem::path dump = root.path() / "pay";
  // copy_to_field reports failure, for example when the name does not fit, so the test stops
  // there.
  ASSERT_TRUE(nx::copy_to_field(d->DispatchFile, nx::to_utf16(file.string())));
  // Dump files take this base name followed by "-" and the record's running number.
  std::strcpy(d->AtmDumpName, dump.string().c_str());
  auto ready = [&](DWORD slot, const char* text) {
    PageJob& j = d->m_JobData.Slot[slot].Job;
    const std::size_t n = std::strlen(text);
    j.fmBits = static_cast<BYTE*>(MemAlloc(n));
    std::memcpy(j.fmBits, text, n);
    j.fmSize = n;
    j.CurPageDataLen = static_cast<DWORD>(n);
    j.DataPresent = 1;
    j.flag = PAGEJOB_RECORD_READY;
  };
  // Slot 0 is not marked ready yet, so the flush refuses it and returns false.
  EXPECT_FALSE(Prnt_FlushPage(d.get(), &d->m_JobData.Slot[0].Job)) << "an unfinished page is not written";
  ready(0, "rec0");
  ready(1, "rec1");
  Prnt_FlushAllFinishPage(d.get());
  EXPECT_EQ(d->m_JobData.PageCount.load(), 2u);
  EXPECT_EQ(file_text(file), "rec0rec1");
  // 4 + 4 bytes. The checksum covers the bytes of both records, joined in order.
  EXPECT_EQ(d->JobSize, 8u);
  EXPECT_EQ(d->JobChecksum, nx::job_checksum_of({reinterpret_cast<const BYTE*>("rec0rec1"), 8}));
  EXPECT_EQ(file_text(dump.string() + "-0"), "rec0");
  EXPECT_EQ(file_text(dump.string() + "-1"), "rec1");

  // A dispatch file in a folder that does not exist: the record stays, uncounted.
  ASSERT_TRUE(nx::copy_to_field(d->DispatchFile, nx::to_utf16((root.path() / "no" / "such.prn").string())));
  // The append fails because the folder is missing, so PageCount and JobSize keep their earlier
  // values of 2 and 8.
  ready(0, "rec2");
  Prnt_FlushAllFinishPage(d.get());
  EXPECT_EQ(d->m_JobData.PageCount.load(), 2u);
  EXPECT_EQ(d->JobSize, 8u);
  EXPECT_NE(d->m_JobData.Slot[0].Job.fmBits, nullptr);
  // The record left in the slot is freed here, and the pointer is nulled.
  MemFree(d->m_JobData.Slot[0].Job.fmBits);
  d->m_JobData.Slot[0].Job.fmBits = nullptr;
}

// The first call creates the file and the second appends one byte. The file has owner read and
// write permission only. A name in a missing folder fails, and so does an empty name.
TEST(OutputWriteFile, WriteFileCreatesThenAppends) {
  nxtest::TempRoot root;
  const std::filesystem::path file = root.path() / "out.bin";
  const std::u16string name = nx::to_utf16(file.string());
  const BYTE a[] = {1, 2, 3};
  const BYTE b[] = {4};
  EXPECT_TRUE(Prnt_WriteFile(name.c_str(), a, sizeof a));
  EXPECT_TRUE(Prnt_WriteFile(name.c_str(), b, sizeof b));
  EXPECT_EQ(file_text(file), std::string("\x01\x02\x03\x04"));
  // The mask of perms::all keeps only the permission bits for the comparison.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::u16string missing = nx::to_utf16((root.path() / "none" / "x.bin").string());
  EXPECT_FALSE(Prnt_WriteFile(missing.c_str(), a, sizeof a));
  EXPECT_FALSE(Prnt_WriteFile(u"", a, sizeof a));
}
