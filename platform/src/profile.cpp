/*
 * Implements the Windows private-profile (ini file) calls over POSIX files. A name is mapped to a
 * path, and the file is read in chunks into an IniReader under a size cap. Results are copied into
 * caller buffers following Windows truncation and last-error rules. Reads go through open_profile
 * and report parse damage last, so a damaged file still answers but leaves ERROR_INVALID_DATA.
 * Writers take an exclusive flock on the file's folder, load and edit the IniDocument, then
 * replace the file through a temporary file and a rename that keeps its permission bits. The
 * public read and write calls clear the thread-local problem text first, and fail sets it together
 * with the last error.
 */
#include "nx/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "nx/lasterror.h"
#include "nx/profile-text.h"
#include "nx/root.h"
#include "nx/strings.h"

namespace fs = std::filesystem;

namespace nx {
namespace {

// Per-thread text of the latest failure, readable through profile_last_problem; kept per thread so
// concurrent calls do not overwrite each other's message.
thread_local std::string last_problem;

// Maps the errno of a failed open to the nearest Win32 code; EISDIR and EROFS count as access
// denied, and any errno not listed becomes ERROR_WRITE_FAULT.
DWORD win32_of_errno(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// Fails the call: sets the last error and the thread's problem message.
void fail(DWORD code, std::string message) {
  last_problem = std::move(message);
  SetLastError(code);
}

// Missing (the file or a folder on its path does not exist) is not an error and leaves the last
// error untouched, while Failed has already called fail.
enum class Load { Ok, Missing, Failed };

// Reads and parses the file. Failed sets the last error and the problem message.
Load load_file(const fs::path& path, IniDocument& doc) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR counts as missing too, so a path running through a plain file reads like an absent
    // file rather than a failure.
    if (errno == ENOENT || errno == ENOTDIR) return Load::Missing;
    int err = errno;
    fail(win32_of_errno(err),
         "cannot open ini file " + path.string() + ": " + std::strerror(err) + " (check its permissions)");
    return Load::Failed;
  }
  struct stat st {};
  // fstat on the open descriptor checks the file actually opened, so a directory, FIFO or device
  // is refused before any read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(ERROR_ACCESS_DENIED, "ini file " + path.string() + " is not a regular file");
    return Load::Failed;
  }
  // The size is checked before reading so an oversized file is never buffered; the message gives
  // the cap in MiB by shifting right 20 bits.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxProfileFileBytes) {
    ::close(fd);
    fail(ERROR_NOT_ENOUGH_MEMORY, "ini file " + path.string() + " is larger than " +
                                      std::to_string(kMaxProfileFileBytes >> 20) +
                                      " MiB and is not read; it is not an ini file this system wrote");
    return Load::Failed;
  }
  IniReader reader;
  // Reads in 64 KiB chunks fed straight to the incremental reader, so the raw file is never held
  // whole in this function.
  std::vector<std::uint8_t> chunk(65536);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      fail(ERROR_READ_FAULT, "cannot read ini file " + path.string() + ": " + std::strerror(err));
      return Load::Failed;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // The running total is checked again because the file can grow between fstat and the reads.
    if (total > kMaxProfileFileBytes) {
      ::close(fd);
      fail(ERROR_NOT_ENOUGH_MEMORY, "ini file " + path.string() + " grew beyond the size limit while read");
      return Load::Failed;
    }
    reader.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  // Parse problems do not fail the load; they stay in the document for report_damage.
  doc = reader.finish();
  return Load::Ok;
}

// Notes a damaged file after a read that used it.
void report_damage(const fs::path& path, const IniDocument& doc) {
  // Called after a result is produced, so the damage code replaces whatever code the caller set
  // while the returned data still stands.
  std::string problem = doc.problem();
  if (problem.empty()) return;
  fail(ERROR_INVALID_DATA, "ini file " + path.string() + ": " + problem);
}

// Removes one matching pair of quotes of the same kind. Example: "abc" becomes abc and 'x' becomes
// x, while "abc' and a lone quote character stay as they are.
std::u16string_view strip_quotes(std::u16string_view v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Copies one string, cut to the buffer; the number of characters copied.
DWORD copy_result(LPWSTR buffer, DWORD size, std::u16string_view text) {
  // Needs size of at least 1 for the terminator; callers reject zero. Example: text hello with
  // size 4 copies hel, returns 3 and sets ERROR_MORE_DATA.
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  SetLastError(n < text.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

// Copies terminated strings followed by one more terminator; size - 2 when cut.
DWORD copy_list(LPWSTR buffer, DWORD size, const std::vector<std::u16string>& items) {
  // Each item is followed by its own U+0000; the list's final terminator is added while copying.
  std::u16string all;
  for (const auto& item : items) {
    all += item;
    all += u'\0';
  }
  // With no room for two terminators only the first slot is written, and any non-empty list then
  // reports ERROR_MORE_DATA.
  if (size < 2) {
    buffer[0] = 0;
    SetLastError(all.empty() ? ERROR_SUCCESS : ERROR_MORE_DATA);
    return 0;
  }
  // Fits when the joined text plus the final terminator fit. Example: items a and bc join to 5
  // characters and need size 6. An empty list still writes two terminators.
  if (all.size() <= size - 1) {
    std::copy(all.begin(), all.end(), buffer);
    buffer[all.size()] = 0;
    if (all.empty()) buffer[1] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(all.size());
  }
  // Cut case: keeps size - 2 characters and ends with two terminators, so the buffer stays a valid
  // list even when the last item is cut. Example: items a and bc with size 4 leave a followed by
  // three terminators and return 2.
  std::copy_n(all.data(), size - 2, buffer);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// The stored value (trimmed, quotes removed), or nullopt when missing. `path` and `doc` are
// filled for damage reports. Failed loads set the last error.
struct Found {
  fs::path path;
  IniDocument doc;
  // Missing unless open_profile sets otherwise; only Ok leaves doc filled.
  Load load = Load::Missing;
};

// An empty mapped path, from an empty name, fails with ERROR_INVALID_PARAMETER without touching
// the disk.
Found open_profile(LPCWSTR file) {
  Found f;
  f.path = profile_file_path(file);
  if (f.path.empty()) {
    fail(ERROR_INVALID_PARAMETER, "no ini file name given");
    f.load = Load::Failed;
    return f;
  }
  f.load = load_file(f.path, f.doc);
  return f;
}

// CR or LF in a name or value would split the written entry into extra lines.
bool has_line_break(std::u16string_view s) {
  return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Writes `bytes` to a new file in the folder and renames it over `path`. The caller holds the
// folder lock. Keeps the permissions of the file it replaces.
bool replace_file(const fs::path& path, const std::string& bytes, std::optional<mode_t> keep_mode) {
  // Shared across threads so that, together with the process id, each attempt gets a new temporary
  // name.
  static std::atomic<unsigned> counter{0};
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file sits in the target's own folder, hidden by a leading dot, so the final
    // rename stays on one file system and replaces the file in one step.
    tmp = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                                std::to_string(counter.fetch_add(1)) + ".tmp");
    // 0666 less the umask for a new file, as a file created by an ordinary open would get.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision (EEXIST) tries another name, up to 100 times; any other error stops at
    // once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int err = errno;
    fail(win32_of_errno(err), "cannot create a temporary file beside ini file " + path.string() + ": " +
                                  std::strerror(err) + " (is the folder writable?)");
    return false;
  }
  // When an existing file is replaced, its mode masked to permission and special bits is applied
  // before any data is written.
  bool ok = !keep_mode || ::fchmod(fd, *keep_mode & 07777) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 counts as failure so the loop cannot spin.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  int err = ok ? 0 : errno;
  // A failing close can report a deferred write error, so it also counts as failure before the
  // rename makes the file visible.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // On any failure the temporary file is removed, and the original file, which was never opened
  // for writing, stays as it was.
  if (!ok) {
    ::unlink(tmp.c_str());
    fail(ERROR_WRITE_FAULT, "cannot write ini file " + path.string() + ": " + std::strerror(err) +
                                " (the file is unchanged; is the disk full?)");
  }
  return ok;
}

// Holds an flock on a folder: serialises the read-modify-write of every writer of files in it.
class FolderLock {
 public:
  // Opens the folder itself and blocks until an exclusive flock is granted, retrying when a signal
  // interrupts. The folder is locked rather than the file because replace_file swaps a new file in
  // by rename, and a lock on the old file would not cover its replacement.
  explicit FolderLock(const fs::path& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Nonzero errno when the folder could not be opened; the lock is then not held.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

// Examples: app.ini becomes that name in the Windows folder; a name with a backslash or a drive
// prefix such as C: goes through map_windows_path; a name containing / is used as a POSIX path,
// relative or absolute. An empty name yields an empty path, which callers treat as invalid.
fs::path profile_file_path(LPCWSTR file_name) {
  std::u16string_view name = u16view(file_name);
  if (name.empty()) return {};
  std::string utf8 = to_utf8(name);
  bool windows_form =
      utf8.find('\\') != std::string::npos ||
      (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha(static_cast<unsigned char>(utf8[0])));
  if (windows_form) return map_windows_path(utf8);
  if (utf8.find('/') == std::string::npos) return folder(Folder::Windows) / utf8;
  return fs::path(utf8);
}

const std::string& profile_last_problem() {
  return last_problem;
}

// Writes a file holding only the UTF-16 little-endian byte order mark, under the folder lock
// shared with other writers. An existing file's contents are replaced unless it already starts
// with that mark and keep_if_unicode is set; its mode is carried over.
bool make_unicode_profile(const fs::path& file, bool keep_if_unicode) {
  last_problem.clear();
  fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  FolderLock lock(dir);
  if (lock.error() != 0) {
    fail(ERROR_PATH_NOT_FOUND, "cannot create " + file.string() + ": its folder cannot be opened (" +
                                   std::strerror(lock.error()) + ")");
    return false;
  }
  std::optional<mode_t> keep_mode;
  if (int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    unsigned char bom[2] = {};
    // A short or failed read counts as not UTF-16.
    bool unicode = ::read(fd, bom, 2) == 2 && bom[0] == 0xFF && bom[1] == 0xFE;
    struct stat st {};
    if (::fstat(fd, &st) == 0) keep_mode = st.st_mode;
    ::close(fd);
    if (unicode && keep_if_unicode) {
      SetLastError(ERROR_SUCCESS);
      return true;
    }
  }
  if (!replace_file(file, "\xFF\xFE", keep_mode)) return false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace nx

using nx::IniDocument;
using nx::Load;

namespace nx {

struct ProfileSnapshot::Document {
  IniDocument doc;
};

// Loads and parses the file once for many get calls. A missing or unreadable file leaves doc_
// null, so every get returns its fallback. A failure has already set the last error and problem
// text, and damage is reported once here.
ProfileSnapshot::ProfileSnapshot(LPCWSTR file_name) {
  last_problem.clear();
  Found f = open_profile(file_name);
  if (f.load != Load::Ok) return;
  report_damage(f.path, f.doc);
  doc_ = std::make_unique<Document>(Document{std::move(f.doc)});
}

ProfileSnapshot::~ProfileSnapshot() = default;

std::u16string ProfileSnapshot::get(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view fallback) const {
  // Stored values come back with one pair of matching quotes removed; only the fallback has
  // trailing spaces and tabs trimmed.
  if (doc_ != nullptr)
    if (auto value = doc_->doc.value(section, key)) return std::u16string(strip_quotes(*value));
  while (!fallback.empty() && (fallback.back() == u' ' || fallback.back() == u'\t'))
    fallback.remove_suffix(1);
  return std::u16string(fallback);
}

}  // namespace nx

// Returns the copied length. A null section lists all section names and a null key lists the
// section's keys, both as double-terminated lists. The default loses trailing spaces and tabs
// before use.
DWORD GetPrivateProfileString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                              LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  nx::last_problem.clear();
  if (!lpReturnedString || nSize == 0) {
    nx::fail(ERROR_INVALID_PARAMETER, "GetPrivateProfileString: no result buffer");
    return 0;
  }
  std::u16string_view def = nx::u16view(lpDefault);
  while (!def.empty() && (def.back() == u' ' || def.back() == u'\t')) def.remove_suffix(1);

  nx::Found f = nx::open_profile(lpFileName);
  // On a failed load the default is still copied, but the load's error code is restored because
  // copy_result overwrites the last error.
  if (f.load == Load::Failed) {
    DWORD code = GetLastError();
    DWORD copied = nx::copy_result(lpReturnedString, nSize, def);
    SetLastError(code);
    return copied;
  }
  DWORD result = 0;
  bool found = false;
  if (f.load == Load::Ok) {
    if (!lpAppName) {
      result = nx::copy_list(lpReturnedString, nSize, f.doc.section_names());
      found = true;
    } else if (!lpKeyName) {
      if (auto keys = f.doc.section_keys(nx::u16view(lpAppName))) {
        result = nx::copy_list(lpReturnedString, nSize, *keys);
        found = true;
      }
    } else if (auto value = f.doc.value(nx::u16view(lpAppName), nx::u16view(lpKeyName))) {
      result = nx::copy_result(lpReturnedString, nSize, nx::strip_quotes(*value));
      found = true;
    }
  }
  // For a missing file, section or key, the default is copied and ERROR_FILE_NOT_FOUND replaces
  // success, while ERROR_MORE_DATA from a cut default is kept.
  if (!found) {
    result = nx::copy_result(lpReturnedString, nSize, def);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
  }
  // Damage is reported last so ERROR_INVALID_DATA overrides the codes above while the copied
  // result stays.
  if (f.load == Load::Ok) nx::report_damage(f.path, f.doc);
  return result;
}

// Missing arguments, file or value return nDefault cast to UINT; a failed load keeps its own error
// code.
UINT GetPrivateProfileInt(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  nx::last_problem.clear();
  if (!lpAppName || !lpKeyName) {
    nx::fail(ERROR_INVALID_PARAMETER, "GetPrivateProfileInt: no section or key given");
    return static_cast<UINT>(nDefault);
  }
  nx::Found f = nx::open_profile(lpFileName);
  if (f.load != Load::Ok) {
    if (f.load == Load::Missing) SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(nDefault);
  }
  auto value = f.doc.value(nx::u16view(lpAppName), nx::u16view(lpKeyName));
  std::u16string_view text = value ? nx::strip_quotes(*value) : std::u16string_view();
  // An empty or absent value, including a pair of empty quotes, counts as not found.
  if (text.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    nx::report_damage(f.path, f.doc);
    return static_cast<UINT>(nDefault);
  }
  // Decimal number at the start; arithmetic modulo 2^32 as the Windows conversion does.
  std::size_t i = 0;
  bool negative = false;
  // One optional sign, then digits up to the first non-digit; no digits gives 0 with success.
  // Example: -12abc yields 12, then 0u - 12 = 4294967284, and 4294967296 wraps to 0.
  if (text[0] == u'-' || text[0] == u'+') {
    negative = text[0] == u'-';
    ++i;
  }
  UINT n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10u + (text[i] - u'0');
  SetLastError(ERROR_SUCCESS);
  nx::report_damage(f.path, f.doc);
  return negative ? 0u - n : n;
}

// Fills the buffer with the section's entries as a double-terminated list; a missing file or
// section gives an empty list with ERROR_FILE_NOT_FOUND.
DWORD GetPrivateProfileSection(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  nx::last_problem.clear();
  if (!lpReturnedString || nSize == 0 || !lpAppName) {
    nx::fail(ERROR_INVALID_PARAMETER, "GetPrivateProfileSection: no section or result buffer");
    return 0;
  }
  nx::Found f = nx::open_profile(lpFileName);
  std::optional<std::vector<std::u16string>> entries;
  if (f.load == Load::Ok) entries = f.doc.section_entries(nx::u16view(lpAppName));
  // The load's error is saved before copy_list overwrites the last error, and restored only for a
  // failed load.
  DWORD code = GetLastError();
  DWORD result = nx::copy_list(lpReturnedString, nSize, entries ? *entries : std::vector<std::u16string>());
  if (f.load == Load::Failed) SetLastError(code);
  if (f.load == Load::Missing || (f.load == Load::Ok && !entries)) SetLastError(ERROR_FILE_NOT_FOUND);
  if (f.load == Load::Ok) nx::report_damage(f.path, f.doc);
  return result;
}

// A null key deletes the section, a null value deletes the key, and otherwise the value is set.
// Section and key names are trimmed; the value is stored as given.
BOOL WritePrivateProfileString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  nx::last_problem.clear();
  std::u16string_view section = nx::ini_trim(nx::u16view(lpAppName));
  std::u16string_view key = nx::ini_trim(nx::u16view(lpKeyName));
  std::u16string_view value = nx::u16view(lpString);
  if (section.empty() || (lpKeyName && key.empty())) {
    nx::fail(ERROR_INVALID_PARAMETER, "WritePrivateProfileString: empty section or key name");
    return FALSE;
  }
  // These characters would change how the line reads back: a line break starts a new line, ] ends
  // a section header, and = splits key from value.
  if (nx::has_line_break(section) || section.find(u']') != std::u16string_view::npos ||
      nx::has_line_break(key) || key.find(u'=') != std::u16string_view::npos || nx::has_line_break(value)) {
    nx::fail(ERROR_INVALID_PARAMETER,
             "WritePrivateProfileString: a line break in a name or value, ']' in a section name or '=' "
             "in a key cannot be stored in an ini file; the file is unchanged");
    return FALSE;
  }
  fs::path path = nx::profile_file_path(lpFileName);
  if (path.empty()) {
    nx::fail(ERROR_INVALID_PARAMETER, "WritePrivateProfileString: no ini file name given");
    return FALSE;
  }
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The lock is taken before loading so the read, edit and replace form one step against other
  // writers that use this lock.
  nx::FolderLock lock(dir);
  if (lock.error() != 0) {
    DWORD code = lock.error() == ENOENT || lock.error() == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                   : nx::win32_of_errno(lock.error());
    nx::fail(code, "cannot write ini file " + path.string() + ": its folder cannot be opened (" +
                       std::strerror(lock.error()) + ")");
    return FALSE;
  }
  IniDocument doc;
  std::optional<mode_t> keep_mode;
  // A missing file starts as an empty document and is created by the write with default
  // permissions.
  Load load = nx::load_file(path, doc);
  if (load == Load::Failed) return FALSE;
  if (load == Load::Ok) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) keep_mode = st.st_mode;
    // A file whose parse cannot be written back faithfully is refused rather than rewritten, and
    // stays as it is.
    if (!doc.rewritable()) {
      nx::fail(ERROR_INVALID_DATA, "ini file " + path.string() + ": " + doc.problem());
      return FALSE;
    }
  }
  nx::IniEdit edit = !lpKeyName  ? doc.remove_section(section)
                     : !lpString ? doc.remove_key(section, key)
                                 : doc.set_value(section, key, value);
  // The text cannot be stored in the file's encoding, so nothing is written.
  if (edit == nx::IniEdit::Unencodable) {
    nx::fail(ERROR_NO_UNICODE_TRANSLATION,
             "ini file " + path.string() +
                 (doc.encoding == nx::IniEncoding::Ansi
                      ? std::string(" is ANSI text and the text holds a character the ANSI code page cannot "
                                    "store; the file is unchanged (create it as UTF-16 with FF FE first)")
                      : std::string(": the text holds an unpaired surrogate that UTF-8 cannot store; the "
                                    "file is unchanged")));
    return FALSE;
  }
  // Only a Changed edit rewrites the file; any other outcome past the checks above succeeds
  // without touching it.
  if (edit == nx::IniEdit::Changed && !nx::replace_file(path, doc.serialize(), keep_mode)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
