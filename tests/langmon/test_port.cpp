// The port monitor substitute: port names, FILE:, NUL:, raw TCP, the Unix-socket test port and USB.
#include <sys/socket.h>

#include <chrono>
#include <fstream>

#include "nx/lasterror.h"
#include "nx/port.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_root.h"
#include "printer_endpoint.h"

namespace {

using nx::port::PortKind;

// Fixture that calls the port monitor's function table directly. Its helpers wrap the entry points
// so each test reads as a plain sequence of port calls on one handle.
class PortTest : public nxtest::RootTest {
 protected:
  // Bound once per test, as a reference to the table from port_monitor(); every pfn* call in the
  // tests goes through it.
  MONITOR& m = *nx::port::port_monitor();

  // pfnOpenPort takes a mutable char16_t pointer, so the name is copied first. On failure the
  // EXPECT logs last_port_error() and the null handle is returned, and the later calls of that
  // test then receive it.
  HANDLE open(const std::u16string& name) {
    std::u16string n = name;
    HANDLE h = nullptr;
    EXPECT_TRUE(m.pfnOpenPort(n.data(), &h)) << nx::port::last_port_error();
    return h;
  }
  // Starts a document for the named printer, which defaults to "P". The name is copied for the
  // same mutable-pointer reason as in open.
  bool start(HANDLE h, const std::u16string& printer = u"P") {
    std::u16string p = printer;
    return m.pfnStartDocPort(h, p.data(), 1, 1, nullptr);
  }
  // Loops because pfnWritePort may take fewer bytes than offered. Each call passes the untaken
  // tail and advances by the count it reports, so writing "new " and "job" takes as many calls as
  // the port needs. It returns false at the first failing call and leaves GetLastError and
  // last_port_error() to the caller.
  bool write(HANDLE h, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      DWORD n = 0;
      if (!m.pfnWritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + done)),
                          static_cast<DWORD>(data.size() - done), &n))
        return false;
      done += n;
    }
    return true;
  }
  // Reads the whole file as binary; when the file cannot be opened the stream yields nothing and
  // the result is empty.
  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

TEST_F(PortTest, PortNamesSayWhichPort) {
  const struct {
    const char16_t* name;
    bool ok;
    PortKind kind;
    std::string path_or_host;
    int tcp_port;
  } cases[] = {
      {u"FILE:/tmp/job.prn", true, PortKind::File, "/tmp/job.prn", 0},
      {u"file:/tmp/a b.prn", true, PortKind::File, "/tmp/a b.prn", 0},
      {u"/var/spool/out.prn", true, PortKind::File, "/var/spool/out.prn", 0},
      {u"NUL", true, PortKind::Nul, "", 0},
      {u"nul:", true, PortKind::Nul, "", 0},
      {u"NULL", true, PortKind::Nul, "", 0},
      {u"IP_192.168.1.20", true, PortKind::Tcp, "192.168.1.20", 9100},
      {u"ip_10.0.0.7:631", true, PortKind::Tcp, "10.0.0.7", 631},
      {u"USB001", true, PortKind::Usb, "", 0},
      {u"USBSOCK:/tmp/printer.sock", true, PortKind::UsbSocket, "/tmp/printer.sock", 0},
      {u"FILE:", false, PortKind::Nul, "", 0},
      {u"IP_", false, PortKind::Nul, "", 0},
      {u"IP_1.2.3.4:0", false, PortKind::Nul, "", 0},
      {u"IP_1.2.3.4:70000", false, PortKind::Nul, "", 0},
      {u"IP_1.2.3.4:x", false, PortKind::Nul, "", 0},
      {u"USBSOCK:", false, PortKind::Nul, "", 0},
      {u"COM1:", false, PortKind::Nul, "", 0},
  };
  for (const auto& c : cases) {
    nx::port::PortAddress a;
    std::string error;
    // ASSERT rather than EXPECT, so a wrong accept or refuse stops before the fields of an
    // unfilled address are compared.
    ASSERT_EQ(nx::port::parse_port_name(c.name, a, &error), c.ok) << nx::to_utf8(c.name);
    if (!c.ok) {
      // A refused name must always come with a reason.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a.kind, c.kind) << nx::to_utf8(c.name);
    // Only TCP rows are compared by host; every other kind is compared by path, which is empty for
    // the NUL and USB001 rows.
    EXPECT_EQ(a.kind == PortKind::Tcp ? a.host : a.path, c.path_or_host);
    if (a.kind == PortKind::Tcp) {
      EXPECT_EQ(a.tcp_port, c.tcp_port);
    }
  }
  // Opening a name no parser accepts fails with ERROR_UNKNOWN_PORT, and the message lists the
  // accepted forms, checked here through its "FILE:<path>" hint.
  std::u16string unknown = u"COM1:";
  HANDLE h = nullptr;
  SetLastError(0);
  EXPECT_FALSE(m.pfnOpenPort(unknown.data(), &h));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
  EXPECT_NE(nx::port::last_port_error().find("FILE:<path>"), std::string::npos)
      << nx::port::last_port_error();
}

// The target is pre-filled with "old job" so the test can tell when it is replaced. After two
// writes it still reads "old job", and only pfnEndDocPort turns it into "new job" in one piece.
TEST_F(PortTest, AFileIsReplacedOnlyWhenTheDocumentEnds) {
  const auto path = root() / "out.prn";
  { std::ofstream(path) << "old job"; }
  HANDLE h = open(u"FILE:" + nx::to_utf16(path.string()));
  ASSERT_TRUE(start(h));
  ASSERT_TRUE(write(h, "new "));
  ASSERT_TRUE(write(h, "job"));
  EXPECT_EQ(read_file(path), "old job") << "half a job is never visible";
  BYTE b[8];
  // got starts at 9 so a read that left it untouched would fail the check for 0.
  DWORD got = 9;
  EXPECT_TRUE(m.pfnReadPort(h, b, sizeof b, &got));
  EXPECT_EQ(got, 0u) << "a file never answers";
  ASSERT_TRUE(m.pfnEndDocPort(h));
  EXPECT_EQ(read_file(path), "new job");
  // A document dropped without its end leaves the file and no temporary file.
  ASSERT_TRUE(start(h));
  ASSERT_TRUE(write(h, "dropped"));
  ASSERT_TRUE(m.pfnClosePort(h));
  EXPECT_EQ(read_file(path), "new job");
  // Any leftover file whose name starts with out.prn would raise this count above the one target
  // file.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(root()))
    files += e.path().filename().string().starts_with("out.prn");
  EXPECT_EQ(files, 1u);
}

TEST_F(PortTest, AFileInAMissingFolderSaysWhatToDo) {
  // The folder does not exist, yet open is expected to succeed: the path is first used at start,
  // which fails with a hint to check the folder.
  HANDLE h = open(u"FILE:" + nx::to_utf16((root() / "no" / "such" / "out.prn").string()));
  EXPECT_FALSE(start(h));
  EXPECT_NE(nx::port::last_port_error().find("check that its folder exists"), std::string::npos)
      << nx::port::last_port_error();
  // The handle is closed even though start failed, to release it.
  m.pfnClosePort(h);
}

// The NUL port is used so the call-order checks involve no I/O. A write before start gives
// ERROR_SPL_NO_STARTDOC, a second start gives ERROR_BUSY, a second end fails, and any call after
// close gives ERROR_INVALID_HANDLE.
TEST_F(PortTest, DocumentCallsInTheWrongOrderAreRefused) {
  HANDLE h = open(u"NUL:");
  DWORD n = 0;
  BYTE b[4] = {};
  SetLastError(0);
  EXPECT_FALSE(m.pfnWritePort(h, b, sizeof b, &n));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  ASSERT_TRUE(start(h));
  SetLastError(0);
  EXPECT_FALSE(start(h));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  // The null port takes all 4 bytes in one call.
  EXPECT_TRUE(m.pfnWritePort(h, b, sizeof b, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_TRUE(m.pfnEndDocPort(h));
  EXPECT_FALSE(m.pfnEndDocPort(h));
  EXPECT_TRUE(m.pfnClosePort(h));
  SetLastError(0);
  EXPECT_FALSE(m.pfnWritePort(h, b, sizeof b, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The endpoint replies "ready" whenever the bytes received so far end with "?", and nothing
// otherwise. Two documents are sent on one open handle, and the endpoint must record them as two
// separate documents.
TEST_F(PortTest, ATcpPortSendsTheDocumentOverOneConnection) {
  lmtest::PrinterEndpoint printer;
  ASSERT_TRUE(printer.ok());
  printer.on_bytes(
      [](const std::string& got) { return got.ends_with("?") ? std::string("ready") : std::string(); });
  HANDLE h = open(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(printer.tcp_port())));
  for (int doc = 0; doc < 2; ++doc) {
    ASSERT_TRUE(start(h)) << nx::port::last_port_error();
    // 300000 'x' plus the "?" make 300001 bytes, the size each recorded document is checked
    // against.
    std::string data(300000, 'x');
    data += "?";
    ASSERT_TRUE(write(h, data));
    BYTE answer[16];
    DWORD got = 0;
    // The read returns the endpoint's "ready" reply to the trailing "?" before the document is
    // ended.
    ASSERT_TRUE(m.pfnReadPort(h, answer, sizeof answer, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), "ready");
    ASSERT_TRUE(m.pfnEndDocPort(h));
  }
  auto docs = printer.documents(2);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].size(), 300001u);
  EXPECT_EQ(docs[1].size(), 300001u);
  m.pfnClosePort(h);
}

// A printer that accepts the connection and then takes nothing: the write time-out counts from the
// last byte taken, across calls, and the failure says what the printer does.
TEST_F(PortTest, APrinterThatTakesNoDataFailsTheWriteAtTheTimeOut) {
  // SilentPrinter accepts the connection and never reads. In the COMMTIMEOUTS initializer only the
  // last field, WriteTotalTimeoutConstant, is set, to 1000 ms.
  lmtest::SilentPrinter printer;
  ASSERT_TRUE(printer.ok());
  HANDLE h = open(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(printer.tcp_port())));
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 1000};
  ASSERT_TRUE(m.pfnSetPortTimeOuts(h, &timeouts, 0));
  ASSERT_TRUE(start(h)) << nx::port::last_port_error();
  // Up to 256 writes of 1 MiB each, far beyond what the socket buffers hold, so a write must time
  // out. The loop stops at the first failure.
  std::string chunk(1 << 20, 'x');
  BOOL ok = TRUE;
  // The buffers on both sides take a few megabytes at most.
  for (int i = 0; i < 256 && ok; ++i) {
    DWORD n = 0;
    ok = m.pfnWritePort(h, reinterpret_cast<LPBYTE>(chunk.data()), static_cast<DWORD>(chunk.size()), &n);
  }
  ASSERT_FALSE(ok) << "the writes never stopped";
  // GetLastError is read straight after the failing write, before any other call can change it.
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  const std::string said = nx::port::last_port_error();
  EXPECT_NE(said.find("the printer at 127.0.0.1:" + std::to_string(printer.tcp_port()) +
                      " accepted the connection but does not take data"),
            std::string::npos)
      << said;
  // Retrying does not wait the time-out again: the printer has shown that it takes nothing.
  DWORD n = 0;
  // A 1-byte write now fails at once, with the same message as before.
  EXPECT_FALSE(m.pfnWritePort(h, reinterpret_cast<LPBYTE>(chunk.data()), 1, &n));
  EXPECT_EQ(nx::port::last_port_error(), said);
  // Nor is the document complete: its end says so too, without waiting again.
  const auto ending = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.pfnEndDocPort(h));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // The 5 s bound only checks that ending the document does not start a fresh wait on the silent
  // printer.
  EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(5));
  m.pfnClosePort(h);
}

TEST_F(PortTest, ARefusedConnectionSaysWhatToCheck) {
  // A port that nobody listens on: bind one, note its number, close it.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays zero from value-initialization, so bind gets a free loopback port from the
  // kernel and getsockname reads its number back into in.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof in;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&in), &len), 0);
  ::close(s);
  // ntohs turns the port from network byte order into the number placed in the name.
  HANDLE h = open(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(ntohs(in.sin_port))));
  SetLastError(0);
  // The connection is made at start, so the refusal shows there, as ERROR_CONNECTION_REFUSED.
  EXPECT_FALSE(start(h));
  EXPECT_EQ(GetLastError(), ERROR_CONNECTION_REFUSED);
  EXPECT_NE(nx::port::last_port_error().find(
                "the port refused the connection: is the printer on and the address right?"),
            std::string::npos)
      << nx::port::last_port_error();
  m.pfnClosePort(h);
}

// The endpoint listens on a Unix socket at the given path and replies with the 4 given bytes only
// when it has received exactly "status?".
TEST_F(PortTest, TheTestUsbPortAnswersReadsWithinTheTimeOut) {
  const auto sock = root() / "printer.sock";
  lmtest::PrinterEndpoint printer(sock);
  ASSERT_TRUE(printer.ok());
  printer.on_bytes(
      [](const std::string& got) { return got == "status?" ? std::string("\x00\x00\x0a\x00", 4) : ""; });
  HANDLE h = open(u"USBSOCK:" + nx::to_utf16(sock.string()));
  ASSERT_TRUE(start(h)) << nx::port::last_port_error();
  // The third field, ReadTotalTimeoutConstant, is 200 ms, so a read with nothing to return should
  // wait about that long.
  COMMTIMEOUTS t{0, 0, 200, 0, 0};
  ASSERT_TRUE(m.pfnSetPortTimeOuts(h, &t, 0));
  BYTE answer[96];
  // got starts at 7 so a read that left it untouched would fail the check for 0.
  DWORD got = 7;
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(m.pfnReadPort(h, answer, sizeof answer, &got));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(got, 0u) << "nothing was asked yet";
  // The 150 to 2000 ms window allows for timer slack around the 200 ms time-out.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  ASSERT_TRUE(write(h, "status?"));
  ASSERT_TRUE(m.pfnReadPort(h, answer, sizeof answer, &got));
  // The expected string is built with an explicit length of 4 because it holds zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), std::string("\x00\x00\x0a\x00", 4));
  ASSERT_TRUE(m.pfnEndDocPort(h));
  // The endpoint recorded the document as exactly the bytes written, "status?".
  EXPECT_EQ(printer.documents(1).at(0), "status?");
  m.pfnClosePort(h);
}

TEST_F(PortTest, TheTestUsbPortWithoutAPrinterSaysSo) {
  // Nothing listens on nobody.sock, so start fails and names the missing test printer.
  HANDLE h = open(u"USBSOCK:" + nx::to_utf16((root() / "nobody.sock").string()));
  EXPECT_FALSE(start(h));
  EXPECT_NE(nx::port::last_port_error().find("no test printer listens"), std::string::npos);
  m.pfnClosePort(h);
}

// Two printers share USB001. "Unbound" has no USB identity, while "Bound" carries vendor, product
// and serial values in its data. def is reused, so only its name and data change between the two
// adds.
TEST_F(PortTest, AUsbPortNeedsItsDeviceNamedAndConnected) {
  nx::spool::PrinterDefinition def;
  def.name = u"Unbound";
  def.port = u"USB001";
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  def.name = u"Bound";
  def.data = {nx::spool::dword_value(nx::port::kUsbVendorIdValue, 0xFFFF),
              nx::spool::dword_value(nx::port::kUsbProductIdValue, 0xFFFE),
              nx::spool::sz_value(nx::port::kUsbSerialValue, u"NX0001")};
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;

  HANDLE h = open(u"USB001");
  // Start reads the printer's identity values, and a printer without them is refused with a
  // message naming UsbVendorId.
  EXPECT_FALSE(start(h, u"Unbound"));
  EXPECT_NE(nx::port::last_port_error().find("UsbVendorId"), std::string::npos)
      << nx::port::last_port_error();
  SetLastError(0);
  EXPECT_FALSE(start(h, u"Bound"));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  const std::string& why = nx::port::last_port_error();
  // Two outcomes are accepted: no matching device, or no USB support on the host. The ids appear
  // in lowercase hex, so 0xFFFF prints as ffff and 0xFFFE as fffe.
  EXPECT_TRUE(why.find("no USB printer ffff:fffe serial NX0001 is connected") != std::string::npos ||
              why.find("USB is not available") != std::string::npos)
      << why;
  m.pfnClosePort(h);
}

}  // namespace
