// nxprint-emulator: a printer at the far end of the USB test port ("USBSOCK:<path>") and of a raw
// TCP port on 127.0.0.1. It keeps every job it receives, answers the status and capability
// queries, and follows a scenario of printer conditions (docs/printer-emulator.md).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "nx/capability-reply.h"
#include "nx/emu-snmp.h"
#include "nx/emu-vendor.h"
#include "nx/emulator.h"

namespace {

// Steady-clock milliseconds. Only differences are used (a ms: condition compares now with when it
// began), so the epoch does not matter and changes to the wall clock cannot lengthen or shorten a
// condition.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads the whole file as bytes, with no newline translation. On failure it returns false and
// `error` names the path.
bool read_file(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int listen_unix(const std::string& path, std::string& error) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero, so the longest path allowed is one byte
  // less than the field. With a 108-byte sun_path that is 107 bytes.
  if (path.size() >= sizeof un.sun_path) {
    error = "the socket path " + path + " is too long (at most " + std::to_string(sizeof un.sun_path - 1) +
            " bytes)";
    return -1;
  }
  // The copy includes the terminator. The path is then unlinked because a socket file left by an
  // earlier run would make bind fail.
  std::memcpy(un.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The umask is in force while bind creates the socket file, so the file gets owner-only
  // permissions. It is restored straight after so that files made later, such as saved jobs, get
  // the usual mode.
  const mode_t old = ::umask(077);  // only this user may print to it
  // The chain short-circuits: a failed socket() skips bind and listen, and errno comes from
  // whichever step failed.
  const bool ok =
      fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0 && ::listen(fd, 4) == 0;
  ::umask(old);
  if (!ok) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// `port` is in and out. With 0 the kernel picks a free port, and getsockname reads back the one
// actually bound, so the caller can print it.
int listen_tcp(int& port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets a restarted emulator bind the same port while old connections linger in
  // TIME_WAIT. Its result is ignored, and a bad fd is caught by the check below.
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  in.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof in;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno) +
            " (is another program using the port?)";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(in.sin_port);
  return fd;
}

void say(const std::string& line) {
  // std::endl flushes every line, because into a pipe stdout is fully buffered and a script
  // waiting for "ready" or "job N" would otherwise see nothing.
  std::cout << line << std::endl;  // one line at a time, also into a pipe
}

// The job as received, one file per connection.
void save_job(const std::filesystem::path& folder, int number, const std::string& job) {
  // Four-digit numbers keep the files in order when sorted by name: job 7 becomes job-0007.prn.
  char name[32];
  std::snprintf(name, sizeof name, "job-%04d.prn", number);
  const auto path = folder / name;
  // The job is written under a .part name and then renamed, so anything watching the folder never
  // sees a half-written job under its final name.
  const auto temp = folder / (std::string(name) + ".part");
  {
    // The inner scope closes the stream, flushing it before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(job.data(), static_cast<std::streamsize>(job.size()));
  }
  std::error_code ec;
  // A failed rename is reported in the job line but is not fatal; the bytes stay in the .part
  // file.
  std::filesystem::rename(temp, path, ec);
  say("job " + std::to_string(number) + ": " + std::to_string(job.size()) + " bytes saved to " +
      path.string() + (ec ? " (rename failed: " + ec.message() + ")" : ""));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"nxprint-emulator: a printer for the USB test port and a loopback raw TCP port"};
  std::string usb, jobs, scenario_file, capability_file;
  // -1 means "not given", because 0 is a valid value meaning any free port; the same holds for
  // `snmp`.
  int tcp = -1;
  app.add_option("--usb", usb, "listen as a USB printer on this Unix socket (port name USBSOCK:<path>)");
  app.add_option("--tcp", tcp, "listen as a network printer on 127.0.0.1:<port> (0: any free port)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--jobs", jobs, "folder the received jobs are saved in (job-0001.prn, ...)")->required();
  app.add_option("--scenario", scenario_file, "conditions the printer reports (docs/printer-emulator.md)");
  app.add_option("--capability", capability_file, "the capability record's items (docs/printer-emulator.md)");
  int snmp = -1;
  unsigned enterprise = 0;
  std::string community_file;
  app.add_option("--snmp", snmp, "answer SNMP capability requests on UDP 127.0.0.1:<port> (0: any free port)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--snmp-enterprise", enterprise, "the maker's enterprise number of the capability variable");
  app.add_option("--snmp-community-file", community_file,
                 "file holding the read community the printer accepts (default: public)");
  CLI11_PARSE(app, argc, argv);
  // At least one listener is needed, or the emulator would have nothing to serve.
  if (usb.empty() && tcp < 0 && snmp < 0) {
    std::cerr << "nxprint-emulator: give --usb <socket path>, --tcp <port>, --snmp <port> or several\n";
    return 1;
  }

  std::string error, text;
  nx::emu::Scenario scenario;
  // Without --scenario the default Scenario applies: three trays and no conditions.
  if (!scenario_file.empty() &&
      (!read_file(scenario_file, text, error) || !nx::emu::parse_scenario(text, scenario, error))) {
    std::cerr << "nxprint-emulator: " << error << "\n";
    return 1;
  }
  // The built-in record is used unless a capability file is given. A file that fails to parse ends
  // the program instead of falling back.
  std::vector<std::uint8_t> capability = nx::emu::default_capability();
  if (!capability_file.empty() &&
      (!read_file(capability_file, text, error) || !nx::emu::parse_capability(text, capability, error))) {
    std::cerr << "nxprint-emulator: " << error << "\n";
    return 1;
  }
  std::string community = "public";
  if (!community_file.empty()) {
    if (!read_file(community_file, community, error)) {
      std::cerr << "nxprint-emulator: " << error << "\n";
      return 1;
    }
    // Only the first line counts, and a CR from a CRLF file is dropped, so "abc\r\n" gives "abc".
    // An empty file gives an empty community.
    community = community.substr(0, community.find('\n'));
    if (!community.empty() && community.back() == '\r') community.pop_back();
  }
  // 0 stands for "not given", and the capability variable's identifier cannot be formed without
  // the number.
  if (snmp >= 0 && enterprise == 0) {
    std::cerr << "nxprint-emulator: --snmp needs --snmp-enterprise <number>\n";
    return 1;
  }
  std::error_code ec;
  // Succeeds when the folder already exists, so a reused jobs folder is fine.
  std::filesystem::create_directories(jobs, ec);
  if (ec) {
    std::cerr << "nxprint-emulator: cannot make the jobs folder " << jobs << ": " << ec.message() << "\n";
    return 1;
  }

  // SIGTERM and SIGINT end the emulator, SIGUSR1 clears the conditions waiting for it; all are read
  // from a descriptor in the loop, so no handler runs in the middle of a job.
  sigset_t signals;
  // The signals are blocked before signalfd is made, so they queue on the descriptor instead of
  // taking their default action (ending the process). SIGPIPE is ignored so that a peer closing
  // mid-answer gives an error instead of killing the emulator.
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sfd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);

  int usb_fd = -1, tcp_fd = -1;
  // Listeners are opened only after every input has been checked. A later failure unlinks the USB
  // socket file so that no stale path is left behind.
  if (!usb.empty() && (usb_fd = listen_unix(usb, error)) < 0) {
    std::cerr << "nxprint-emulator: " << error << "\n";
    return 1;
  }
  if (tcp >= 0 && (tcp_fd = listen_tcp(tcp, error)) < 0) {
    std::cerr << "nxprint-emulator: " << error << "\n";
    if (usb_fd >= 0) ::unlink(usb.c_str());
    return 1;
  }
  if (snmp >= 0) {
    // The block carries the same items as the USB capability record.
    const nx::UsbCapabilityItems items = nx::decode_usb_capability_reply(capability);
    // The library's state folder lies under the jobs folder. `snmp` is overwritten with the port
    // actually used.
    nx::emu::SnmpAgentConfig config{snmp, community, enterprise,
                                    nx::encode_snmp_capability_block(items.items),
                                    (std::filesystem::path(jobs) / ".snmp").string()};
    if (!nx::emu::snmp_agent_start(config, snmp, error)) {
      std::cerr << "nxprint-emulator: " << error << "\n";
      if (usb_fd >= 0) ::unlink(usb.c_str());
      return 1;
    }
  }
  // Printed only once every listener is up, with the ports actually bound, so a script that waits
  // for this line can connect right away even when it asked for port 0.
  say("nxprint-emulator ready:" + (usb.empty() ? std::string() : " usb=" + usb) +
      (tcp_fd < 0 ? std::string() : " tcp=127.0.0.1:" + std::to_string(tcp)) +
      (snmp < 0 ? std::string() : " snmp=127.0.0.1:" + std::to_string(snmp)) + " jobs=" + jobs);

  // A copy is kept because `capability` is moved into the Printer on the next line; each vendor
  // channel is built from this copy.
  const std::vector<std::uint8_t> capability_for_vendor = capability;
  nx::emu::Printer printer(std::move(scenario), std::move(capability));
  // begin_job increments job_number before use, so the first job is 1 and numbers keep rising
  // across connections.
  int client = -1, job_number = 0;
  std::string job;
  // A connection on the USB socket is a job unless it begins with the vendor channel's marker.
  enum class Kind { Undecided, Job, Vendor } kind = Kind::Undecided;
  // `head` gathers the first bytes of a USB connection until they either match the whole marker or
  // stop matching it. `via` names the listener that accepted the connection.
  std::string head, via;
  // A connection becomes a job (numbered) once it is known not to be the vendor channel.
  auto begin_job = [&] {
    kind = Kind::Job;
    printer.begin_job();
    ++job_number;
    say("job " + std::to_string(job_number) + ": connected on " + via);
  };
  std::optional<nx::emu::VendorChannel> vendor;
  std::vector<std::string> events;
  auto flush_events = [&] {
    for (const auto& e : events) say(e);
    events.clear();
  };
  // A vendor connection saves nothing. An Undecided one sent fewer bytes than the marker, all
  // matching it, or none at all, e.g. "NXU" and then a close; it is still saved as a job of those
  // bytes. end_job adds the bytes the printer held back.
  auto end_connection = [&] {
    ::close(client);
    client = -1;
    if (kind == Kind::Vendor) {
      say("vendor channel closed");
    } else {
      if (kind == Kind::Undecided) {
        begin_job();  // a job shorter than the marker
        (void)printer.receive(head, now_ms(), job, events);
      }
      printer.end_job(job);
      save_job(jobs, job_number, job);
    }
    // Reset so the next connection starts Undecided with empty buffers.
    job.clear();
    head.clear();
    vendor.reset();
    kind = Kind::Undecided;
  };
  bool running = true;
  while (running) {
    // One job at a time, as a printer takes them: while a connection is open, new ones wait.
    pollfd fds[3 + 16];
    nfds_t n = 0;
    fds[n++] = {sfd, POLLIN, 0};
    if (client >= 0) {
      fds[n++] = {client, POLLIN, 0};
    } else {
      if (usb_fd >= 0) fds[n++] = {usb_fd, POLLIN, 0};
      if (tcp_fd >= 0) fds[n++] = {tcp_fd, POLLIN, 0};
    }
    // The emulator's own descriptors come first; `ours` marks where the SNMP ones begin.
    const nfds_t ours = n;
    for (const pollfd& p : nx::emu::snmp_agent_fds())
      if (n < std::size(fds)) fds[n++] = p;
    // Time-limited conditions end while nothing arrives too; the next answer reports it.
    if (::poll(fds, n, 200) < 0 && errno != EINTR) break;
    // Runs on every pass, timeouts included; snmp_agent_process does not block. The 200 ms timeout
    // also gives the agent regular turns.
    if (snmp >= 0) {
      int answered = 0;
      nx::emu::snmp_agent_process(answered);
      for (int k = 0; k < answered; ++k) say("snmp: capability answered");
    }
    // Cut back so the loop below looks only at the emulator's own descriptors.
    n = ours;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(sfd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGUSR1) {
          printer.signal(events);
        } else {
          say("nxprint-emulator: ending on signal " + std::to_string(info.ssi_signo));
          running = false;
        }
      }
    }
    // Starts at 1 because fds[0] is the signal descriptor handled above. The loop stops once a
    // terminating signal arrived.
    for (nfds_t i = 1; i < n && running; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (fds[i].fd == client) {
        char buf[65536];
        const ssize_t got = ::recv(client, buf, sizeof buf, 0);
        // 0 means the peer closed and negative means an error; both end the connection and save
        // the job. The break matters because `client` is now -1.
        if (got <= 0) {
          end_connection();
          break;
        }
        std::string_view data(buf, static_cast<std::size_t>(got));
        // Only USB connections reach this point Undecided, since TCP ones begin a job at accept.
        // Only the bytes received so far are compared: "NXU" matches 3 bytes and waits,
        // "NXUSBCTLS…" opens the vendor channel with the marker removed, and any byte that differs
        // makes the whole head job data.
        if (kind == Kind::Undecided) {
          head.append(data);
          const std::size_t k = std::min(head.size(), nx::emu::kVendorChannelMarker.size());
          if (head.compare(0, k, nx::emu::kVendorChannelMarker, 0, k) != 0) {
            begin_job();
          } else if (head.size() >= nx::emu::kVendorChannelMarker.size()) {
            kind = Kind::Vendor;
            vendor.emplace(capability_for_vendor);
            head.erase(0, nx::emu::kVendorChannelMarker.size());
            say("vendor request channel opened on " + via);
          } else {
            // Still a prefix of the marker: the bytes stay in head until more arrive.
            continue;
          }
          // Everything gathered in head, not just this recv, is handed on; head is cleared after
          // use.
          data = head;
        }
        const std::string answer = kind == Kind::Vendor ? vendor->receive(data, events)
                                                        : printer.receive(data, now_ms(), job, events);
        head.clear();
        // A failed send is only logged and the connection stays open. MSG_NOSIGNAL keeps SIGPIPE
        // away on this call too.
        if (!answer.empty() && ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
          events.push_back("job " + std::to_string(job_number) +
                           ": answer not sent: " + std::strerror(errno));
      } else {
        // A failed accept is skipped; the listener stays readable and is tried again on the next
        // pass.
        const int c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        client = c;
        via = fds[i].fd == usb_fd ? "usb" : "tcp";
        kind = Kind::Undecided;
        // TCP connections are jobs at once; only the USB socket can carry the vendor channel.
        if (fds[i].fd != usb_fd) begin_job();
        // Stops the pass so that a second listener cannot accept another connection while this one
        // is open.
        break;
      }
    }
    // Events gathered during the pass are printed in order, once per pass.
    flush_events();
  }
  // A connection still open at shutdown is saved like a finished one.
  if (client >= 0) end_connection();
  if (usb_fd >= 0) {
    ::close(usb_fd);
    ::unlink(usb.c_str());
  }
  if (tcp_fd >= 0) ::close(tcp_fd);
  // Called whether or not the agent was started.
  nx::emu::snmp_agent_stop();
  say("nxprint-emulator stopped");
  return 0;
}
