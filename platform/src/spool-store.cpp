// The spooler's stores: printer folders, record values, job records and their files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "spool-private.h"

namespace nx::spool::detail {
namespace {

// Maps printer names to encoded folders under the spool folder's "printers", and job ids to files
// under "jobs". Record values are encoded as little-endian REG_SZ, REG_DWORD and REG_QWORD bytes.
// spool_subdir makes these folders on demand and returns an empty path when it cannot. Each job
// has three files: an "<id>.job" record, an "<id>.spl" data file whose flock marks the owning
// process, and an "<id>.deleting" marker. A process that does not own a job removes its files only
// after taking that lock. Failure messages live in this per-thread string, written by spool_fail
// and read through last_spool_error.
thread_local std::string tls_spool_error;

// Counted in UTF-16 units; longer names are rejected, not shortened.
constexpr size_t kMaxPrinterNameChars = 220;
// Longer encoded folder names are cut and given a hash suffix, so the result stays at this length.
constexpr size_t kMaxFolderNameBytes = 200;

// The folder, made when missing; empty (with `error` when given) when it cannot be made. An empty
// path must never be used as a base: files would land in the current folder.
std::filesystem::path spool_subdir(const char* name, std::string* error = nullptr) {
  std::filesystem::path p;
  std::string why;
  if (!folder_path(Folder::Spool, p, &why)) {
    if (error) *error = "the spool folder cannot be used: " + why;
    return {};
  }
  p /= name;
  // An existing folder is accepted, so repeated calls are cheap and concurrent callers do not fail
  // each other.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error)
      *error = "cannot create the folder " + p.string() + ": " + std::strerror(errno) +
               " (the state folder must be writable: set NXPRINT_ROOT to a writable folder)";
    return {};
  }
  return p;
}

// Sixteen zero-padded lowercase hex digits; the 17-byte buffer leaves room for the terminator.
std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Each unit is written low byte first, followed by two zero bytes, so two characters make 6 bytes.
std::vector<BYTE> sz_bytes(std::u16string_view text) {
  std::vector<BYTE> out((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return out;
}

std::u16string sz_text(const KvValue* v) {
  std::u16string out;
  if (!v) return out;
  // An odd trailing byte is ignored; a null value gives empty text.
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (c == 0) break;
    out += c;
  }
  return out;
}

std::u16string sz_of(const KvMap& map, std::u16string_view name) {
  return sz_text(map.find(name));
}

DWORD dword_of(const KvMap& map, std::u16string_view name, DWORD fallback) {
  const KvValue* v = map.find(name);
  // Only the first 4 bytes are read, low byte first, so the bytes 01 00 00 00 read as 1; shorter
  // or missing data gives `fallback`.
  if (!v || v->data.size() < 4) return fallback;
  DWORD x = 0;
  for (int i = 3; i >= 0; --i) x = (x << 8) | v->data[static_cast<size_t>(i)];
  return x;
}

QWORD qword_of(const KvMap& map, std::u16string_view name, QWORD fallback) {
  const KvValue* v = map.find(name);
  if (!v || v->data.size() < 8) return fallback;
  QWORD x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | v->data[static_cast<size_t>(i)];
  return x;
}

void set_sz(KvMap& map, std::u16string_view name, std::u16string_view text) {
  map.set(name, REG_SZ, sz_bytes(text));
}

void set_dword(KvMap& map, std::u16string_view name, DWORD value) {
  BYTE b[4];
  // Low byte first, matching dword_of.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(value >> (8 * i));
  map.set(name, REG_DWORD, b);
}

void set_qword(KvMap& map, std::u16string_view name, QWORD value) {
  BYTE b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<BYTE>(value >> (8 * i));
  map.set(name, REG_QWORD, b);
}

std::optional<std::filesystem::path> printer_dir(std::u16string_view name, std::string* folder_error) {
  // Rejects bad names before any folder is touched, so a bad name never creates the printers
  // folder.
  if (name.empty() || name.size() > kMaxPrinterNameChars || name.front() == u',') return std::nullopt;
  std::u16string folded(name);
  for (auto& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  std::string utf8 = to_utf8(folded);
  std::string enc;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // A leading '.' is escaped, so no folder name can be "." or ".." or start with a dot. For
    // example, ",x" never gets here, "Hp,1" becomes "hp%2C1" and "..x" becomes "%2E.x".
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' ||
                 (c == '.' && i > 0);
    if (plain) {
      enc += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      enc += buf;
    }
  }
  if (enc.size() > kMaxFolderNameBytes) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a keeps long names apart
    for (unsigned char c : enc) h = (h ^ c) * 1099511628211ull;
    // 183 bytes plus "~" plus 16 hex digits make exactly 200. The hash covers the whole encoding,
    // so names that share the first 183 bytes still get different folders.
    enc = enc.substr(0, kMaxFolderNameBytes - 17) + "~" + hex64(h);
  }
  std::filesystem::path printers = spool_subdir("printers", folder_error);
  if (printers.empty()) return std::nullopt;
  return printers / enc;
}

KvStore printer_store(const std::filesystem::path& dir, std::u16string_view name) {
  return KvStore(dir / "printer.kv", "printer record of \"" + to_utf8(name) + "\"");
}

KvStore data_store(const std::filesystem::path& dir, std::u16string_view name) {
  return KvStore(dir / "data.kv", "printer data of \"" + to_utf8(name) + "\"");
}

// Sets ERROR_PATH_NOT_FOUND when the folder is unusable, ERROR_INVALID_PRINTER_NAME for a bad name
// or an empty record, and the store's code for a load failure. `dir` is assigned only on success.
bool load_printer(std::u16string_view name, KvMap& record, std::filesystem::path& dir, std::string& error) {
  std::string folder_error;
  auto d = printer_dir(name, &folder_error);
  if (!d && !folder_error.empty()) {
    error = folder_error;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!d) {
    error = "\"" + to_utf8(name) +
            "\" cannot be a printer name (empty, longer than 220 characters or "
            "starting with a comma)";
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  KvStore store = printer_store(*d, name);
  KvStatus s = store.load(record);
  if (s != KvStatus::Ok) {
    error = store.error();
    SetLastError(store.win32_error(s));
    return false;
  }
  if (record.empty()) {
    error = "there is no printer \"" + to_utf8(name) + "\"; list the installed printers and use one of them";
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  dir = *d;
  return true;
}

std::filesystem::path jobs_dir() {
  return spool_subdir("jobs");
}

// Gives the reason that jobs_dir() does not give when the folder cannot be made.
bool jobs_dir_ready(std::string& error) {
  return !spool_subdir("jobs", &error).empty();
}

std::filesystem::path job_record_path(DWORD id) {
  return jobs_dir() / (std::to_string(id) + ".job");
}

std::filesystem::path job_data_path(DWORD id) {
  return jobs_dir() / (std::to_string(id) + ".spl");
}

std::filesystem::path job_deleting_path(DWORD id) {
  return jobs_dir() / (std::to_string(id) + ".deleting");
}

KvStore job_store(DWORD id) {
  // The job's data file carries the job; its record holds status words rewritten all along the
  // job, where a flush per change would cost more than despooling a page.
  return KvStore(job_record_path(id), "record of job " + std::to_string(id), KvDurability::Transient);
}

JobRecord job_from_map(const KvMap& map) {
  JobRecord j;
  // Missing values read as 0 or empty, so a record without OwnerPid gives owner_pid 0.
  j.id = dword_of(map, u"JobId");
  j.printer = sz_of(map, u"Printer");
  j.document = sz_of(map, u"Document");
  j.user = sz_of(map, u"User");
  j.machine = sz_of(map, u"Machine");
  j.datatype = sz_of(map, u"Datatype");
  j.output_file = sz_of(map, u"OutputFile");
  j.status = dword_of(map, u"Status");
  j.total_pages = dword_of(map, u"TotalPages");
  j.pages_printed = dword_of(map, u"PagesPrinted");
  j.submitted_ms = qword_of(map, u"Submitted");
  j.owner_pid = dword_of(map, u"OwnerPid");
  j.failure = sz_of(map, u"Failure");
  j.interrupted = dword_of(map, u"Interrupted");
  j.partial_output = sz_of(map, u"PartialOutput");
  return j;
}

bool load_job(DWORD id, JobRecord& out) {
  // Id 0 never names a job; PrinterHandle uses it to mean no document.
  if (id == 0) return false;
  KvStore store = job_store(id);
  KvMap map;
  if (store.load(map) != KvStatus::Ok || map.empty()) return false;
  out = job_from_map(map);
  // The stored JobId must match the id in the file name, so a record under another number is
  // ignored.
  if (out.id != id) return false;
  // A deletion asked for while the record could not be rewritten (a full disk) is in its marker.
  if (::access(job_deleting_path(id).c_str(), F_OK) == 0) out.status |= JOB_STATUS_DELETING;
  return true;
}

std::vector<JobRecord> list_jobs(std::u16string_view printer) {
  std::vector<JobRecord> jobs;
  std::filesystem::path dir = jobs_dir();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // Needs at least one character before ".job".
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".job") != 0) continue;
    std::string digits = name.substr(0, name.size() - 4);
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    unsigned long long id = std::stoull(digits);
    // At most 10 digits can still exceed 32 bits: "4294967296.job" is skipped.
    if (id == 0 || id > 0xFFFFFFFFull) continue;
    JobRecord j;
    if (!load_job(static_cast<DWORD>(id), j)) continue;
    // An empty `printer` keeps every job; otherwise names are compared case-insensitively.
    if (!printer.empty() && !u16eq_ci(j.printer, printer)) continue;
    jobs.push_back(std::move(j));
  }
  std::sort(jobs.begin(), jobs.end(), [](const JobRecord& a, const JobRecord& b) { return a.id < b.id; });
  return jobs;
}

bool change_job_status(DWORD id, DWORD set, DWORD clear) {
  KvStore store = job_store(id);
  KvStatus s = store.update(
      [&](KvMap& map) {
        if (map.empty()) return KvStatus::NotFound;
        // For example, status 0x5 with set 0x2 and clear 0x1 becomes (0x5 | 0x2) & ~0x1 = 0x6.
        set_dword(map, u"Status", (dword_of(map, u"Status") | set) & ~clear);
        return KvStatus::Ok;
      },
      KvMissing::Fail);
  // Returns the update's result unless the record exists, could not be written, and the change
  // sets JOB_STATUS_DELETING; only then is the marker tried. load_job ORs the marker's flag back
  // in.
  if (s == KvStatus::Ok || s == KvStatus::NotFound || !(set & JOB_STATUS_DELETING)) return s == KvStatus::Ok;
  // A record that cannot be rewritten (no space left) must not keep a job from being deleted: an
  // empty marker file needs no data blocks.
  const int fd = ::open(job_deleting_path(id).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool set_job_text(DWORD id, std::u16string_view name, std::u16string_view text) {
  KvStore store = job_store(id);
  return store.update(
             [&](KvMap& map) {
               if (map.empty()) return KvStatus::NotFound;
               // Empty text removes the value, so absent and empty read the same through sz_of.
               if (text.empty())
                 map.erase(name);
               else
                 set_sz(map, name, text);
               return KvStatus::Ok;
             },
             KvMissing::Fail) == KvStatus::Ok;
}

// Errors are ignored; each of the three files may already be missing.
void remove_job_files(DWORD id) {
  (void)job_store(id).destroy();
  (void)::unlink(job_data_path(id).c_str());
  (void)::unlink(job_deleting_path(id).c_str());
}

bool remove_job_if_unowned(DWORD id) {
  int fd = ::open(job_data_path(id).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // The owner creates and locks the data file before the record, so a record without a data
    // file is left over from a crash.
    if (errno != ENOENT) return false;
    (void)job_store(id).destroy();
    (void)::unlink(job_deleting_path(id).c_str());
    return true;
  }
  // The non-blocking exclusive lock fails while the owner holds it, and the job is then left
  // alone. The lock is held until its files are removed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  remove_job_files(id);
  ::close(fd);
  return true;
}

LPWSTR pack_sz(BYTE* buffer, size_t& offset, std::u16string_view s) {
  BYTE* at = buffer + offset;
  // Copies unit by unit with memcpy because the caller's buffer may be unaligned. The buffer must
  // already be sized with sz_size; nothing is checked here.
  for (size_t i = 0; i < s.size(); ++i) std::memcpy(at + 2 * i, &s[i], 2);
  std::memset(at + 2 * s.size(), 0, 2);
  offset += sz_size(s);
  return reinterpret_cast<LPWSTR>(at);
}

// The message is per thread, so failures on other threads do not overwrite it. Returns FALSE so
// Win32-style entry points can return it directly.
BOOL spool_fail(DWORD code, const std::string& message) {
  tls_spool_error = message;
  SetLastError(code);
  return FALSE;
}

const std::string& last_error_message() {
  return tls_spool_error;
}

}  // namespace nx::spool::detail

namespace nx::spool {

const std::string& last_spool_error() {
  return detail::last_error_message();
}

// Clears only the message; the last error is left as it is.
void clear_last_spool_error() {
  detail::tls_spool_error.clear();
}

PrinterDataValue sz_value(std::u16string_view name, std::u16string_view text) {
  return {std::u16string(name), REG_SZ, detail::sz_bytes(text)};
}

PrinterDataValue dword_value(std::u16string_view name, DWORD value) {
  // Little-endian, matching set_dword and dword_of.
  std::vector<BYTE> b(4);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
  return {std::u16string(name), REG_DWORD, std::move(b)};
}

PrinterDataValue binary_value(std::u16string_view name, std::vector<BYTE> data) {
  return {std::u16string(name), REG_BINARY, std::move(data)};
}

// True also when the job cannot be loaded, for example when it is gone; job_marked_deleting below
// needs a loaded record to return true.
bool job_is_deleting(DWORD job_id) {
  detail::JobRecord j;
  return !detail::load_job(job_id, j) || (j.status & JOB_STATUS_DELETING) != 0;
}

bool job_marked_deleting(DWORD job_id) {
  detail::JobRecord j;
  return detail::load_job(job_id, j) && (j.status & JOB_STATUS_DELETING) != 0;
}

}  // namespace nx::spool
