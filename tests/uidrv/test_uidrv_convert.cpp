// Settings records between the 3.51 form, the current record and larger callers' records; the
// simple document-properties call; the job check before printing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nx/lasterror.h"
#include "nx/settings.h"
#include "uidrv_test_util.h"

extern "C" {
BOOL DrvConvertDevMode(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
LONG DrvDocumentProperties(HWND, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);
BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO*);
}

namespace {

using namespace uidrvtest;

DEVMODEW* as_dm(std::vector<BYTE>& b) {
  return reinterpret_cast<DEVMODEW*>(b.data());
}

ENVIRONMENT job_record() {
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, u"Office", TRUE);
  env.dm.dmCopies = 7;
  env.dm.dmOrientation = 2;
  env.pdm.NUP = 4;
  env.pdm.Density = 5;
  return env;
}

TEST(ConvertDevMode, SizesAndModes) {
  LONG size = 219;
  std::vector<BYTE> out(1301);
  SetLastError(0);
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, as_dm(out), &size, CDM_CONVERT351));
  EXPECT_EQ(size, 220);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  size = 1300;
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, as_dm(out), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, 1301);
  EXPECT_TRUE(
      DrvConvertDevMode(const_cast<LPWSTR>(u"Office"), nullptr, as_dm(out), &size, CDM_DRIVER_DEFAULT));
  ENVIRONMENT defaults{};
  SetDefaultDevMode(&defaults, u"Office", UI_IsMetric());
  EXPECT_EQ(std::memcmp(out.data(), &defaults, sizeof defaults), 0);

  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, as_dm(out), nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, as_dm(out), &size, 3));
}

// The current record down to the 3.51 form and back keeps the public fields the old form has;
// into a larger caller's record and back keeps everything.
TEST(ConvertDevMode, RoundTrips) {
  ENVIRONMENT job = job_record();
  std::vector<BYTE> old(220);
  LONG size = 220;
  ASSERT_TRUE(DrvConvertDevMode(nullptr, &job.dm, as_dm(old), &size, CDM_CONVERT351));
  EXPECT_EQ(size, 220);
  EXPECT_EQ(as_dm(old)->dmSize, 188);
  EXPECT_EQ(as_dm(old)->dmDriverExtra, 32);
  EXPECT_EQ(as_dm(old)->dmSpecVersion, 0x320);
  EXPECT_EQ(as_dm(old)->dmCopies, 7);

  ENVIRONMENT back{};
  SetDefaultDevMode(&back, u"Office", TRUE);
  size = sizeof back;
  ASSERT_TRUE(DrvConvertDevMode(nullptr, as_dm(old), &back.dm, &size, CDM_CONVERT));
  EXPECT_EQ(size, 1301);
  EXPECT_EQ(+back.dm.dmCopies, 7);
  EXPECT_EQ(+back.dm.dmOrientation, 2);
  EXPECT_EQ(+back.dm.dmSize, 220);

  // A caller with a bigger private part: the record's own fields are carried both ways.
  std::vector<BYTE> big(220 + 1200, 0);
  as_dm(big)->dmSize = 220;
  as_dm(big)->dmSpecVersion = DM_SPECVERSION;
  as_dm(big)->dmDriverExtra = 1200;
  as_dm(big)->dmDriverVersion = job.dm.dmDriverVersion;
  size = static_cast<LONG>(big.size());
  ASSERT_TRUE(DrvConvertDevMode(nullptr, &job.dm, as_dm(big), &size, CDM_CONVERT));
  ENVIRONMENT again{};
  SetDefaultDevMode(&again, u"Office", TRUE);
  size = sizeof again;
  ASSERT_TRUE(DrvConvertDevMode(nullptr, as_dm(big), &again.dm, &size, CDM_CONVERT));
  EXPECT_EQ(std::memcmp(&again, &job, sizeof job), 0);

  // An output record that says it is larger than the room given is refused.
  size = 1000;
  EXPECT_FALSE(DrvConvertDevMode(nullptr, &job.dm, &again.dm, &size, CDM_CONVERT));
}

class Documents : public nxtest::RootTest {};

TEST_F(Documents, SimplePropertiesMergeTheCallersRecord) {
  write_settings(u"nx Laser", network_model());
  add_queue(u"Office", u"nx Laser");
  Printer p(u"Office");
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, nullptr, nullptr, 0), 1301);
  ENVIRONMENT in = job_record(), out{};
  EXPECT_EQ(DrvDocumentProperties(nullptr, p.get(), nullptr, &out.dm, &in.dm, DM_COPY), 1);
  EXPECT_EQ(+out.dm.dmCopies, 7);
  EXPECT_EQ(+out.pdm.NUP, 4u);
  EXPECT_EQ(+out.pdm.Density, 5u);
  EXPECT_EQ(+out.dm.dmPaperWidth, 2100);  // the form check filled in A4's size
}

TEST(DevQueryPrint, ReadableRecordsPassUnreadableOnesAreRefusedWithAReason) {
  ENVIRONMENT job = job_record();
  DEVQUERYPRINT_INFO q{};
  q.cbSize = sizeof q;
  q.Level = 1;
  EXPECT_TRUE(DevQueryPrintEx(&q));  // no record: nothing to check
  q.pDevMode = &job.dm;
  q.cbDevMode = sizeof job;
  EXPECT_TRUE(DevQueryPrintEx(&q));

  WCHAR reason[200] = {};
  q.pszErrorStr = reason;
  q.cchErrorStr = 200;
  job.dm.dmSize = 100;  // no known version has that size or that version
  job.dm.dmSpecVersion = 0;
  EXPECT_FALSE(DevQueryPrintEx(&q));
  EXPECT_NE(std::u16string(reason).find(u"not one this driver can read"), std::u16string::npos);
  EXPECT_GT(q.cchNeeded, 1u);

  job.dm.dmSize = 220;
  job.dm.dmSpecVersion = DM_SPECVERSION;
  q.cbDevMode = 500;  // the record claims more bytes than it has
  EXPECT_FALSE(DevQueryPrintEx(&q));
}

}  // namespace
