// Manual duplex: the job sent in two parts, with the turn of the stack between them.
#include "manual-duplex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "nx/feature.h"
#include "nx/lasterror.h"
#include "nx/port.h"
#include "nx/spool.h"
#include "nx/streamreader.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTurnFlag[] = u"ManulDuplex";
// How often the wait looks at the flag, the job's deleting bit and the terminal.
constexpr int kWaitPollMs = 200;

// Set once before the job starts, read by the despool in the same thread.
nx::spool::Despooler g_inner = nullptr;
TurnWait g_wait = TurnWait::Ask;
bool g_asked = false;
bool g_deleted = false;  // the job was deleted while it was being sent or waited
double g_waited = 0;     // seconds spent waiting for the turn

// The two parts of a job's data, beside it (the spool folder is private to the user); removed
// whatever happens.
class PassFiles {
 public:
  explicit PassFiles(const fs::path& data)
      : first_(data.string() + ".first"), second_(data.string() + ".second") {}
  ~PassFiles() {
    std::error_code ec;
    fs::remove(first_, ec);
    fs::remove(second_, ec);
  }
  PassFiles(const PassFiles&) = delete;
  PassFiles& operator=(const PassFiles&) = delete;

  bool split(const fs::path& data, std::uint64_t at, std::string& error) {
    const int in = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed("cannot read the job's data " + data.string(), error);
    const bool ok = copy(in, first_, at, error) && copy(in, second_, UINT64_MAX, error);
    ::close(in);
    return ok;
  }
  const fs::path& first() const { return first_; }
  const fs::path& second() const { return second_; }

 private:
  static bool failed(const std::string& what, std::string& error) {
    error = what + ": " + std::strerror(errno);
    return false;
  }
  // Copies up to `limit` bytes from `in` into a new file (0600, as every spool file).
  static bool copy(int in, const fs::path& to, std::uint64_t limit, std::string& error) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return failed("cannot write " + to.string(), error);
    std::array<char, 1 << 16> buf;
    bool ok = true;
    while (ok && limit > 0) {
      const ssize_t n =
          ::read(in, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit)));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = failed("cannot read the job's data", error);
        break;
      }
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          ok = failed("cannot write " + to.string(), error);
        else
          done += w;
      }
      limit -= static_cast<std::uint64_t>(n);
    }
    if (::close(out) != 0 && ok) ok = failed("cannot write " + to.string(), error);
    return ok;
  }

  fs::path first_, second_;
};

bool cancelled(const nx::spool::DespoolJob& job, std::string& error) {
  if (!nx::spool::job_is_deleting(job.job_id)) return false;
  SetLastError(ERROR_PRINT_CANCELLED);
  error = "the job was cancelled while waiting for the stack to be turned over";
  return true;
}

// Tells the user to turn the stack over and waits until someone confirms it: the job is paused
// meanwhile (`nxprint jobs` shows it so) and resumed by the Enter key or `nxprint continue`. The
// job's own pause bit ends the wait, not "ManulDuplex" going back to 0: the driver clears that
// value at the start of every job, and another job on the same printer may start meanwhile.
// False when the job was cancelled meanwhile.
bool wait_for_turn(const nx::spool::DespoolJob& job, std::string& error) {
  if (!SetJob(job.printer, job.job_id, 0, nullptr, JOB_CONTROL_PAUSE)) {
    if (cancelled(job, error)) return false;
    error = "cannot hold the job while the stack is turned over: " + nx::spool::last_spool_error();
    return false;
  }
  const std::string id = std::to_string(job.job_id);
  bool terminal = ::isatty(STDIN_FILENO) == 1;
  const std::string note =
      terminal ? "\nnxprint print: the first sides of job " + id +
                     " are printed. Take the printed sheets out, turn the stack over and put it back into "
                     "the paper tray, then press Enter to print the other sides (Ctrl-C cancels the job).\n"
               : "nxprint print: manual duplex: the first sides of job " + id +
                     " are printed. Turn the printed stack over, put it back into the paper tray and run "
                     "\"nxprint continue " +
                     id + "\" to print the other sides (\"nxprint cancel " + id + "\" cancels the job).\n";
  (void)!::write(STDERR_FILENO, note.data(), note.size());
  for (;;) {
    if (cancelled(job, error)) return false;
    DWORD status = 0;
    if (!job_status(job.printer, job.job_id, status) || (status & JOB_STATUS_PAUSED) == 0)
      return !cancelled(job, error);  // resumed by `nxprint continue` (or gone: then cancelled)
    if (!terminal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
      continue;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, kWaitPollMs) <= 0) continue;
    std::array<char, 256> line;
    const ssize_t n = ::read(STDIN_FILENO, line.data(), line.size());
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      // The terminal went away: only `nxprint continue` or a cancel can end the wait now.
      terminal = false;
      const std::string gone =
          "nxprint print: the terminal is closed; \"nxprint continue " + id + "\" prints the other sides\n";
      (void)!::write(STDERR_FILENO, gone.data(), gone.size());
      continue;
    }
    if (n > 0 && std::memchr(line.data(), '\n', static_cast<std::size_t>(n)) != nullptr) {
      if (cancelled(job, error)) return false;
      (void)SetJob(job.printer, job.job_id, 0, nullptr, JOB_CONTROL_RESUME);
      return true;
    }
  }
}

// Whether the port ends at a printer someone can turn a stack in. A file port that is a regular
// file keeps the whole job instead (sending it in two documents would leave only the second pass
// in the file); a device or a FIFO behind a file port is a printer.
bool port_reaches_a_printer(std::u16string_view port) {
  nx::port::PortAddress address;
  std::string ignored;
  if (!nx::port::parse_port_name(port, address, &ignored)) return false;
  switch (address.kind) {
    case nx::port::PortKind::Nul:
      return false;
    case nx::port::PortKind::File: {
      struct stat st {};
      return ::stat(address.path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    }
    default:
      return true;
  }
}

bool despool_parts(const nx::spool::DespoolJob& job, std::string& error) {
  const bool flagged = read_turn_flag(job.printer) == 1;
  std::optional<std::uint64_t> at;
  if ((flagged || g_asked) && job.output_file.empty() && port_reaches_a_printer(job.port_name))
    at = second_pass_offset(job.data_file);
  if (!at) return g_inner(job, error);

  PassFiles parts(job.data_file);
  if (!parts.split(job.data_file, *at, error)) return false;
  nx::spool::DespoolJob first = job;
  first.data_file = parts.first();
  if (!g_inner(first, error)) return false;
  // Whatever the answer, the flag is 1 from here until the turn is confirmed.
  if (!flagged) (void)write_turn_flag(job.printer, 1);
  const auto start = std::chrono::steady_clock::now();
  const bool turned = g_wait == TurnWait::NoWait || wait_for_turn(job, error);
  g_waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)write_turn_flag(job.printer, 0);
  if (!turned) return false;
  nx::spool::DespoolJob second = job;
  second.data_file = parts.second();
  return g_inner(second, error);
}

bool despool_in_two_passes(const nx::spool::DespoolJob& job, std::string& error) {
  const bool ok = despool_parts(job, error);
  if (!ok && nx::spool::job_is_deleting(job.job_id)) g_deleted = true;
  return ok;
}

}  // namespace

bool deleted_while_sent() {
  return g_deleted;
}
double seconds_waited_for_turn() {
  return g_waited;
}

void install_two_pass_despooler(nx::spool::Despooler inner, TurnWait wait, bool asked) {
  g_inner = inner;
  g_wait = wait;
  g_asked = asked;
  nx::spool::set_despooler(&despool_in_two_passes);
}

std::optional<std::uint64_t> second_pass_offset(const fs::path& stream) {
  std::ifstream in(stream, std::ios::binary);
  if (!in) return std::nullopt;
  nx::StreamReaderOptions options;
  options.decode_pages = false;  // framing only: the passes are told apart by their PJL jobs
  nx::StreamReader reader(options);
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    reader.feed(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    if (reader.summary().jobs.size() >= 2) break;
  }
  const auto& jobs = reader.summary().jobs;
  if (jobs.size() < 2 || jobs[1].offset == 0) return std::nullopt;
  return jobs[1].offset;
}

bool printer_turns_by_hand(HANDLE printer, const nx::spool::PrinterDefinition& definition) {
  constexpr DWORD kClassXl = 0x10000000, kClassPs = 0x20000000;
  if (nx::read_driver_feature(printer) & (kClassXl | kClassPs)) return true;
  return (definition.attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0 && definition.port.size() >= 3 &&
         u16eq_ci(std::u16string_view(definition.port).substr(0, 3), u"usb");
}

bool job_status(HANDLE printer, DWORD job_id, DWORD& status) {
  DWORD needed = 0;
  GetJob(printer, job_id, 1, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_1)) return false;
  std::vector<BYTE> buf(needed);
  if (!GetJob(printer, job_id, 1, buf.data(), needed, &needed)) return false;
  JOB_INFO_1 info;
  std::memcpy(&info, buf.data(), sizeof info);
  status = info.Status;
  return true;
}

DWORD read_turn_flag(HANDLE printer) {
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterData(printer, kTurnFlag, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || needed != sizeof value)
    return 0;
  return value;
}

bool write_turn_flag(HANDLE printer, DWORD value) {
  return SetPrinterData(printer, kTurnFlag, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace nx::cli
