// The monitor frame: the table, ports, the document gate and the forwarding of calls.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lm_test_util.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/registry.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

using lmtest::fake;
using lmtest::LmTest;

// The monitor is initialised with a registry path under HKLM. The checks cover the table size of
// 144 bytes and seven entries pointing into this monitor. All ten other entries of the table are
// checked to be null, which accounts for the seventeen slots.
TEST_F(LmTest, InitializePrintMonitorGivesTheSeventeenSlotTableAndCreatesEOJTimeout) {
  std::u16string root = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\NX Langmon";
  MONITOREX* table = InitializePrintMonitor(root.data());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->dwMonitorSize, 144u);
  const MONITOR& m = table->Monitor;
  EXPECT_EQ(m.pfnOpenPortEx, &PJLMonOpenPortEx);
  EXPECT_EQ(m.pfnStartDocPort, &PJLMonStartDocPort);
  EXPECT_EQ(m.pfnWritePort, &PL_WritePort);
  EXPECT_EQ(m.pfnReadPort, &PJLMonReadPort);
  EXPECT_EQ(m.pfnEndDocPort, &PJLMonEndDocPort);
  EXPECT_EQ(m.pfnClosePort, &PJLMonClosePort);
  EXPECT_EQ(m.pfnGetPrinterDataFromPort, &PJLMonGetPrinterDataFromPort);
  for (const void* empty :
       {(const void*)m.pfnEnumPorts, (const void*)m.pfnOpenPort, (const void*)m.pfnAddPort,
        (const void*)m.pfnAddPortEx, (const void*)m.pfnConfigurePort, (const void*)m.pfnDeletePort,
        (const void*)m.pfnSetPortTimeOuts, (const void*)m.pfnXcvOpenPort, (const void*)m.pfnXcvDataPort,
        (const void*)m.pfnXcvClosePort})
    EXPECT_EQ(empty, nullptr);

  HKEY key = nullptr;
  // EOJTimeout is read back from the key named by the root, as a REG_DWORD of 60000 when it was
  // absent.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueEx(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 60000u);
  // A value already there is kept.
  value = 1234;
  ASSERT_EQ(RegSetValueEx(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  ASSERT_NE(InitializePrintMonitor(root.data()), nullptr);
  size = sizeof value;
  ASSERT_EQ(RegQueryValueEx(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1234u);
  RegCloseKey(key);
}

TEST_F(LmTest, InitializePrintMonitorRefusesAnEmptyRoot) {
  // An empty root and a null root are both refused; only the empty one is checked for
  // ERROR_INVALID_PARAMETER.
  std::u16string empty;
  SetLastError(0);
  EXPECT_EQ(InitializePrintMonitor(empty.data()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(InitializePrintMonitor(nullptr), nullptr);
}

// The type comes from a case-insensitive prefix: "USB" (including "UsbSock"), "NUL" with or
// without a colon and "null", "IP_", and "LPT". Names shorter than a prefix, the empty name and a
// null pointer all fall to OTHER_PORT.
TEST_F(LmTest, PortTypesFollowTheNamePrefix) {
  const struct {
    const char16_t* name;
    DWORD type;
  } cases[] = {
      {u"USB001", USB_PORT},
      {u"usb002", USB_PORT},
      {u"UsbSock:/tmp/p", USB_PORT},
      {u"NUL:", NUL_PORT},
      {u"NUL", NUL_PORT},
      {u"null", NUL_PORT},
      {u"IP_192.168.1.20", IP_PORT},
      {u"ip_10.0.0.1:9100", IP_PORT},
      {u"LPT1:", LPT_PORT},
      {u"COM1:", OTHER_PORT},
      {u"FILE:/tmp/x", OTHER_PORT},
      {u"US", OTHER_PORT},
      {u"", OTHER_PORT},
  };
  for (const auto& c : cases) EXPECT_EQ(LM_GetPortType(c.name), c.type) << nx::to_utf8(c.name);
  EXPECT_EQ(LM_GetPortType(nullptr), OTHER_PORT);
}

TEST_F(LmTest, ASecondOpenOfAnOpenPortIsBusyUntilItIsClosed) {
  HANDLE first = open_port(u"USB001");
  ASSERT_NE(first, nullptr);
  MONITOR m = lmtest::fake_monitor();
  std::u16string same = u"usb001", printer_name = lmtest::kPrinter;
  HANDLE second = nullptr;
  SetLastError(0);
  // Port names are compared without regard to case, so "usb001" is busy while "USB001" is open.
  // opens staying at 1 shows the refusal happens before the port monitor is called.
  EXPECT_FALSE(PJLMonOpenPortEx(same.data(), printer_name.data(), &second, &m));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_EQ(fake().opens, 1);
  close_port(first);
  EXPECT_EQ(fake().closes, 1);
  HANDLE again = open_port(u"USB001");
  EXPECT_NE(again, nullptr);
  // A closed port's handle is no longer one of ours.
  DWORD n = 0;
  BYTE b[4];
  SetLastError(0);
  // If the reopened port happens to get the same handle value, nullptr is passed instead, so the
  // call still tests a handle that is not an open port.
  EXPECT_FALSE(PJLMonReadPort(first == again ? nullptr : first, b, sizeof b, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LmTest, AnIncompletePortMonitorTableIsRefused) {
  std::u16string port = u"USB001", printer_name = lmtest::kPrinter;
  HANDLE h = nullptr;
  // Each of the five entries the monitor forwards to is removed in turn. Any one missing, or no
  // table at all, refuses the open with ERROR_INVALID_PRINT_MONITOR.
  for (int missing = 0; missing < 5; ++missing) {
    MONITOR m = lmtest::fake_monitor();
    switch (missing) {
      case 0:
        m.pfnOpenPort = nullptr;
        break;
      case 1:
        m.pfnStartDocPort = nullptr;
        break;
      case 2:
        m.pfnWritePort = nullptr;
        break;
      case 3:
        m.pfnReadPort = nullptr;
        break;
      case 4:
        m.pfnClosePort = nullptr;
        break;
    }
    SetLastError(0);
    EXPECT_FALSE(PJLMonOpenPortEx(port.data(), printer_name.data(), &h, &m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINT_MONITOR);
  }
  SetLastError(0);
  EXPECT_FALSE(PJLMonOpenPortEx(port.data(), printer_name.data(), &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINT_MONITOR);
}

TEST_F(LmTest, AFailingOpenPortLeavesNoPortBehind) {
  fake().fail_open = true;
  std::u16string port = u"USB001", printer_name = lmtest::kPrinter;
  MONITOR m = lmtest::fake_monitor();
  HANDLE h = nullptr;
  SetLastError(0);
  EXPECT_FALSE(PJLMonOpenPortEx(port.data(), printer_name.data(), &h, &m));
  // The error set by the port monitor's failed open is passed on, and the partly made port is
  // dropped, so the same name opens afterwards.
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);  // the port monitor's reason stays
  fake().fail_open = false;
  EXPECT_NE(open_port(u"USB001"), nullptr);  // the name is free again
}

TEST_F(LmTest, StartDocPortRefusalsLeaveTheGateClear) {
  HANDLE port = open_port();
  std::u16string printer_name = lmtest::kPrinter, unknown = u"No Such Printer", empty;
  std::u16string doc = u"d";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  // Each case is refused before the gate is taken: a wrong level, an empty printer name, null
  // document info, a handle that is not a port, and an unknown printer. The time limit shows that
  // none of them waited, and starts staying 0 shows that none reached the port monitor.
  const struct {
    HANDLE port;
    LPWSTR printer;
    DWORD level;
    LPBYTE info;
    DWORD error;
  } cases[] = {
      {port, printer_name.data(), 2, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_LEVEL},
      {port, empty.data(), 1, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_PARAMETER},
      {port, printer_name.data(), 1, nullptr, ERROR_INVALID_PARAMETER},
      {&info, printer_name.data(), 1, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_PARAMETER},
      {port, unknown.data(), 1, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_PRINTER_NAME},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PJLMonStartDocPort(c.port, c.printer, job_id, c.level, c.info));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(nx::langmon::document_gate_set());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400))
        << "waited on the gate";
  }
  EXPECT_EQ(fake().starts, 0);
  // The port monitor's own refusal also clears the port's document flag and the gate.
  fake().fail_start = true;
  SetLastError(0);
  EXPECT_FALSE(PJLMonStartDocPort(port, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_FALSE(nx::langmon::document_gate_set());
  fake().fail_start = false;
  start_doc(port);
  EXPECT_TRUE(nx::langmon::document_gate_set());
  end_doc(port);
  EXPECT_FALSE(nx::langmon::document_gate_set());
}

// The document gate is one for all ports: a start on port b blocks while a's document is open,
// even though b has none.
TEST_F(LmTest, ASecondDocumentWaitsForTheFirstOnAnyPort) {
  HANDLE a = open_port(u"USB001");
  HANDLE b = open_port(u"IP_127.0.0.1");
  start_doc(a);
  std::atomic<bool> started{false};
  std::thread second([&] {
    std::u16string printer_name = lmtest::kPrinter, doc = u"second";
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    EXPECT_TRUE(PJLMonStartDocPort(b, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)));
    started = true;
  });
  // 700 ms is long enough that a start not waiting on the gate would have set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(started.load()) << "the second document did not wait for the gate";
  end_doc(a);
  second.join();
  EXPECT_TRUE(started.load());
  // port_type reflects the port of the most recently started document, here the IP port.
  EXPECT_EQ(nx::langmon::port_type(), IP_PORT);
  open_doc_port = b;
  end_doc(b);
}

// The gate normally keeps a second document away; once something has cleared it (an EndDocPort with a
// bad handle does), a second document on a port that has one open is refused as busy.
TEST_F(LmTest, ASecondDocumentOnABusyPortIsRefused) {
  HANDLE port = open_port();
  start_doc(port);
  SetLastError(0);
  // A pointer that is not a port handle is refused, yet the call still clears the gate; the
  // comment above relies on this.
  EXPECT_FALSE(PJLMonEndDocPort(&job_id));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(nx::langmon::document_gate_set());
  std::u16string printer_name = lmtest::kPrinter, doc = u"second";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  SetLastError(0);
  // With the gate clear, the port's own document flag refuses the second start as busy, without
  // calling the port monitor, since starts stays 1.
  EXPECT_FALSE(PJLMonStartDocPort(port, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_FALSE(nx::langmon::document_gate_set());
  EXPECT_EQ(fake().starts, 1);
  end_doc(port);
}

// Switches the monitor's trace (to the log file too) on or off through the test printer's data.
void trace_monitor(HANDLE printer, bool on) {
  const DWORD value = on ? 1 : 0;
  for (const char16_t* name : {u"DebugLevel", u"LM", u"WMsg2File"})
    ASSERT_EQ(SetPrinterData(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  // The debug settings are read when Dbg_ReadSettings is called, so they are reread here to take
  // effect at once.
  Dbg_ReadSettings(DbgComponent::LM, lmtest::kPrinter);
}

TEST_F(LmTest, EndDocPortWithoutAJobStillEndsThePortsDocument) {
  HANDLE port = open_port();
  trace_monitor(printer, true);
  // No StartDocPort: no job entry ("No jobs?"); the port monitor's EndDocPort is still called, and
  // its refusal (it has no document either) does not fail the call.
  fake().fail_end = true;
  // The call succeeds even though the port monitor's EndDocPort fails, as the comment above
  // states.
  EXPECT_TRUE(PJLMonEndDocPort(port));
  trace_monitor(printer, false);
  EXPECT_EQ(fake().ends, 1);
  // The trace goes to GDI_Driver.log in the test root's CommonDocuments folder, where the "No
  // jobs?" line is looked for.
  std::ifstream f(root() / "CommonDocuments" / "GDI_Driver.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("[PJLMonEndDocPort]::No jobs?"), std::string::npos) << log;
  EXPECT_FALSE(nx::langmon::document_gate_set());
  SetLastError(0);
  // A null handle is refused with ERROR_INVALID_PARAMETER even though the port-less end above
  // succeeded.
  EXPECT_FALSE(PJLMonEndDocPort(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LmTest, EndDocPortReleasesTheJobInTheSpooler) {
  HANDLE port = open_port();
  start_doc(port);
  EXPECT_EQ(fake().starts, 1);
  end_doc(port);
  EXPECT_EQ(fake().ends, 1);
  // The buffer is aligned for JOB_INFO_1 because it is read back through that type.
  alignas(JOB_INFO_1) BYTE buf[2048];
  DWORD needed = 0;
  ASSERT_TRUE(GetJob(printer, job_id, 1, buf, sizeof buf, &needed));
  // After EndDocPort the spooler lists the job as printed.
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1*>(buf)->Status & JOB_STATUS_PRINTED);
  // The port takes a next document.
  start_doc(port);
  end_doc(port);
  EXPECT_EQ(fake().starts, 2);
}

TEST_F(LmTest, ReadPortAndPrinterDataQueriesAreForwarded) {
  HANDLE port = open_port();
  // ReadPort hands back the bytes the port monitor returns, unchanged.
  fake().replies.push_back("status");
  BYTE buf[96];
  DWORD got = 0;
  ASSERT_TRUE(PJLMonReadPort(port, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "status");

  DWORD returned = 0;
  WCHAR out[8];
  // A query by non-zero control id is forwarded. The 4 bytes returned and the data_queries count
  // both come from the port monitor.
  EXPECT_TRUE(PJLMonGetPrinterDataFromPort(port, 0x220034, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(fake().data_queries, 1);
  // By value name (control id 0) never, although the port monitor would answer.
  std::u16string name = u"Status";
  SetLastError(0);
  EXPECT_FALSE(PJLMonGetPrinterDataFromPort(port, 0, name.data(), nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fake().data_queries, 1);
}

TEST_F(LmTest, OutOfMemoryUndoesWhatWasMade) {
  std::u16string port = u"USB001", printer_name = lmtest::kPrinter;
  MONITOR m = lmtest::fake_monitor();
  // Failing the first, then the second, allocation of an open must each give
  // ERROR_NOT_ENOUGH_MEMORY, and the port monitor's open must never be reached.
  for (long fail_at = 0; fail_at < 2; ++fail_at) {
    HANDLE h = nullptr;
    {
      nx::AllocFailureScope fail(fail_at);
      SetLastError(0);
      EXPECT_FALSE(PJLMonOpenPortEx(port.data(), printer_name.data(), &h, &m));
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  EXPECT_EQ(fake().opens, 0);
  HANDLE h = open_port();
  ASSERT_NE(h, nullptr);
  {
    // Failing StartDocPort's first allocation must leave the gate clear and the port monitor's
    // StartDocPort uncalled.
    nx::AllocFailureScope fail(0);
    std::u16string doc = u"d";
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    SetLastError(0);
    EXPECT_FALSE(PJLMonStartDocPort(h, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_FALSE(nx::langmon::document_gate_set());
  EXPECT_EQ(fake().starts, 0);
}

TEST_F(LmTest, NoJobBufferMakesTheDocumentsWritesFail) {
  HANDLE port = open_port();
  long allocations = 0;
  {
    // A threshold far above any real count lets start_doc succeed while the scope counts its
    // allocations.
    nx::AllocFailureScope count(1000000);
    start_doc(port);
    allocations = count.count();
  }
  end_doc(port);
  {
    // The job buffer is the last allocation of a document start.
    nx::AllocFailureScope fail(allocations - 1);
    start_doc(port);
  }
  BYTE data[16] = {};
  DWORD written = 0;
  SetLastError(0);
  // Writes into a document without a job buffer fail with ERROR_NOT_ENOUGH_MEMORY and report
  // nothing written.
  EXPECT_FALSE(PL_WritePort(port, data, sizeof data, &written));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(written, 0u);
  end_doc(port);
}

TEST_F(LmTest, TheSpoolersViewOfTheJobIsRead) {
  HANDLE port = open_port();
  start_doc(port);
  DWORD status = 0;
  // The status is read from the spooler's job entry. A restart through SetJob and a deletion
  // through delete_job each show up in the matching check.
  ASSERT_TRUE(LM_GetJobStatus(&status));
  EXPECT_FALSE(LM_IsJobCancel());
  EXPECT_FALSE(LM_IsJobRestart());
  ASSERT_TRUE(SetJob(printer, job_id, 0, nullptr, JOB_CONTROL_RESTART));
  EXPECT_TRUE(LM_IsJobRestart());
  EXPECT_FALSE(LM_IsJobCancel());
  delete_job();
  EXPECT_TRUE(LM_IsJobCancel());
  end_doc(port);
}

// With the monitor's debug output on, every byte written to the port is also kept in a capture file
// in the common documents folder.
TEST_F(LmTest, DebugOutputCapturesWhatWentToThePort) {
  // DebugLevel and LM alone turn on the port capture. WMsg2File, which trace_monitor also sets, is
  // not needed for it.
  const DWORD on = 1;
  for (const char16_t* name : {u"DebugLevel", u"LM"})
    ASSERT_EQ(SetPrinterData(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
  const lmtest::Stream stream = lmtest::make_stream(lmtest::StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  std::vector<std::filesystem::path> captures;
  for (const auto& e : std::filesystem::directory_iterator(root() / "CommonDocuments"))
    if (e.path().extension() == ".spl") captures.push_back(e.path());
  // Exactly one .spl file is expected, and its content must equal every byte the port monitor
  // received.
  ASSERT_EQ(captures.size(), 1u);
  std::ifstream f(captures[0], std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == fake().all()) << kept.size() << " of " << fake().all().size() << " bytes kept";
  // The settings outlive the printer: later tests would trace (and wait for capture file names).
  trace_monitor(printer, false);
}

TEST_F(LmTest, WritesOutsideADocumentAreRefused) {
  HANDLE port = open_port();
  BYTE data[16] = {};
  DWORD written = 0;
  SetLastError(0);
  EXPECT_FALSE(PL_WritePort(port, data, sizeof data, &written));
  // Without StartDocPort, writes on a valid port fail with ERROR_SPL_NO_STARTDOC, while a null
  // handle fails earlier with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  SetLastError(0);
  EXPECT_FALSE(PL_WritePort(nullptr, data, sizeof data, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
