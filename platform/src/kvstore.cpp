/*
 * Keeps a list of named, typed binary values in one checksummed file, guarded by flock on a
 * sibling ".lock" file. KvMap holds the values in insertion order and matches names ignoring ASCII
 * case. kv_encode and kv_decode convert between a map and the file image: a fixed header with
 * signature, version, sizes and two CRC-32s, then per entry a small header, a UTF-16LE name and
 * the data. KvStore::load reads under a shared lock, while update, set and erase read, change and
 * rewrite under an exclusive lock via a temporary file and rename. A file that fails its checks is
 * renamed aside and the store starts empty.
 */
#include "nx/kvstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nx/fdio.h"

namespace nx {
namespace {

// Copy of the latest store error on this thread, returned by last_store_error for callers that no
// longer hold the KvStore.
thread_local std::string tls_last_error;

// Builds the table for the standard reflected CRC-32 with polynomial 0xEDB88320 at compile time.
constexpr std::array<DWORD, 256> make_crc_table() {
  std::array<DWORD, 256> t{};
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<DWORD, 256> kCrcTable = make_crc_table();

// Starts from all ones and inverts the result, as standard CRC-32 does; the ASCII bytes
// "123456789" give 0xCBF43926.
DWORD crc32(std::span<const BYTE> bytes) {
  DWORD c = 0xFFFFFFFFu;
  for (BYTE b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Little-endian: put16 of 0x1234 stores 0x34 then 0x12. The caller must have sized v to hold the
// bytes.
void put16(std::vector<BYTE>& v, size_t at, WORD x) {
  v[at] = static_cast<BYTE>(x);
  v[at + 1] = static_cast<BYTE>(x >> 8);
}
void put32(std::vector<BYTE>& v, size_t at, DWORD x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}
WORD get16(std::span<const BYTE> s, size_t at) {
  return static_cast<WORD>(s[at] | (s[at + 1] << 8));
}
DWORD get32(std::span<const BYTE> s, size_t at) {
  return static_cast<DWORD>(s[at]) | (static_cast<DWORD>(s[at + 1]) << 8) |
         (static_cast<DWORD>(s[at + 2]) << 16) | (static_cast<DWORD>(s[at + 3]) << 24);
}

// Folds only ASCII A to Z, so every other character, accented letters included, must match
// exactly.
char16_t fold(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// flock on the lock file for the lifetime of the object.
class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock() { release(); }
  // Returns 0 or an errno value.
  // Readers open the lock file read-only and without creating it, so that reading a store
  // needs only read rights and leaves no lock file behind where there is no store.
  int acquire(const std::filesystem::path& lock_file, bool exclusive, bool create = true) {
    // Releasing first lets one object go from shared to exclusive, as load does; the lock is not
    // held in between, so another process may act meanwhile.
    release();
    // A shared, non-creating open fails with ENOENT when the lock file is missing, which load uses
    // to notice an absent store.
    fd_ = exclusive || create ? ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                              : ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    int r;
    do {
      r = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      int e = errno;
      release();
      return e;
    }
    return 0;
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// Any value outside the enumeration maps to ERROR_INVALID_DATA.
DWORD kv_status_to_win32(KvStatus status) {
  switch (status) {
    case KvStatus::Ok:
      return ERROR_SUCCESS;
    case KvStatus::NotFound:
      return ERROR_FILE_NOT_FOUND;
    case KvStatus::Damaged:
      return ERROR_FILE_CORRUPT;
    case KvStatus::IoError:
      return ERROR_WRITE_FAULT;
    case KvStatus::TooLarge:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_INVALID_DATA;
}

bool kv_name_equal(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Linear search where the first match wins; set and kv_decode keep names unique, so there is at
// most one.
const KvValue* KvMap::find(std::u16string_view name) const {
  for (const auto& v : values_)
    if (kv_name_equal(v.name, name)) return &v;
  return nullptr;
}

KvValue* KvMap::find(std::u16string_view name) {
  for (auto& v : values_)
    if (kv_name_equal(v.name, name)) return &v;
  return nullptr;
}

// Replacing keeps the value's position and its first spelling: set("abc") after "ABC" leaves the
// name "ABC".
void KvMap::set(std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  KvValue* v = find(name);
  if (!v) {
    values_.push_back(KvValue{std::u16string(name), type, {}});
    v = &values_.back();
  }
  v->type = type;
  v->data.assign(data.begin(), data.end());
}

// Removes the first match only, which is enough while names stay unique.
bool KvMap::erase(std::u16string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (kv_name_equal(it->name, name)) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

// Limits are checked before anything is written, so TooLarge leaves out empty. The header is
// filled after the payload because its payload checksum covers all entry bytes.
KvStatus kv_encode(const KvMap& map, std::vector<BYTE>& out) {
  out.clear();
  if (map.values().size() > kKvMaxEntries) return KvStatus::TooLarge;
  size_t payload = 0;
  for (const auto& v : map.values()) {
    if (v.name.size() * 2 > kKvMaxNameBytes || v.data.size() > kKvMaxDataBytes) return KvStatus::TooLarge;
    // Each entry adds its header, two bytes per UTF-16 unit of name and its data: a 3-unit name
    // with 5 data bytes adds sizeof(KvEntryHeader) + 11.
    payload += sizeof(KvEntryHeader) + v.name.size() * 2 + v.data.size();
  }
  if (payload > kKvMaxPayloadBytes) return KvStatus::TooLarge;
  out.assign(sizeof(KvFileHeader) + payload, 0);
  size_t at = sizeof(KvFileHeader);
  for (const auto& v : map.values()) {
    put32(out, at + offsetof(KvEntryHeader, type), v.type);
    put32(out, at + offsetof(KvEntryHeader, name_bytes), static_cast<DWORD>(v.name.size() * 2));
    put32(out, at + offsetof(KvEntryHeader, data_bytes), static_cast<DWORD>(v.data.size()));
    at += sizeof(KvEntryHeader);
    for (char16_t c : v.name) {
      put16(out, at, static_cast<WORD>(c));
      at += 2;
    }
    if (!v.data.empty()) std::memcpy(out.data() + at, v.data.data(), v.data.size());
    at += v.data.size();
  }
  std::memcpy(out.data(), "NXKV", 4);
  put16(out, offsetof(KvFileHeader, version), kKvVersion);
  put16(out, offsetof(KvFileHeader, header_size), sizeof(KvFileHeader));
  put32(out, offsetof(KvFileHeader, entry_count), static_cast<DWORD>(map.values().size()));
  put32(out, offsetof(KvFileHeader, payload_size), static_cast<DWORD>(payload));
  std::span<const BYTE> all(out);
  put32(out, offsetof(KvFileHeader, payload_crc32), crc32(all.subspan(sizeof(KvFileHeader))));
  // The header checksum is computed last, over every header byte before its own field, so it must
  // follow all other header stores.
  put32(out, offsetof(KvFileHeader, header_crc32), crc32(all.first(offsetof(KvFileHeader, header_crc32))));
  return KvStatus::Ok;
}

// Checks run in this order: length, signature, header CRC, version, header size, limits, exact
// file length, payload CRC, then each entry. On any failure out is empty and why holds the reason.
bool kv_decode(std::span<const BYTE> image, KvMap& out, std::string& why) {
  out.clear();
  if (image.size() < sizeof(KvFileHeader)) {
    why = "file of " + std::to_string(image.size()) + " bytes is shorter than the 24-byte header";
    return false;
  }
  if (std::memcmp(image.data(), "NXKV", 4) != 0) {
    why = "no NXKV signature at offset 0";
    return false;
  }
  if (get32(image, offsetof(KvFileHeader, header_crc32)) !=
      crc32(image.first(offsetof(KvFileHeader, header_crc32)))) {
    why = "header checksum mismatch";
    return false;
  }
  WORD version = get16(image, offsetof(KvFileHeader, version));
  if (version != kKvVersion) {
    why =
        "version " + std::to_string(version) + " is not the supported version " + std::to_string(kKvVersion);
    return false;
  }
  WORD header_size = get16(image, offsetof(KvFileHeader, header_size));
  DWORD count = get32(image, offsetof(KvFileHeader, entry_count));
  DWORD payload = get32(image, offsetof(KvFileHeader, payload_size));
  if (header_size != sizeof(KvFileHeader)) {
    why = "header size " + std::to_string(header_size) + " is not 24";
    return false;
  }
  if (count > kKvMaxEntries || payload > kKvMaxPayloadBytes) {
    why = "entry count " + std::to_string(count) + " or payload size " + std::to_string(payload) +
          " beyond the limits";
    return false;
  }
  // The file must be exactly header plus payload, so extra or missing trailing bytes count as
  // damage.
  if (image.size() != header_size + static_cast<size_t>(payload)) {
    why = "file has " + std::to_string(image.size()) + " bytes, the header announces " +
          std::to_string(header_size + static_cast<size_t>(payload));
    return false;
  }
  std::span<const BYTE> body = image.subspan(header_size);
  if (crc32(body) != get32(image, offsetof(KvFileHeader, payload_crc32))) {
    why = "payload checksum mismatch";
    return false;
  }
  size_t at = 0;
  for (DWORD i = 0; i < count; ++i) {
    // Sizes are compared as remaining bytes rather than at + size; at never passes body.size(), so
    // the subtraction cannot wrap.
    if (body.size() - at < sizeof(KvEntryHeader)) {
      why = "entry " + std::to_string(i) + " header at payload offset " + std::to_string(at) +
            " runs past the end";
      out.clear();
      return false;
    }
    DWORD type = get32(body, at + offsetof(KvEntryHeader, type));
    DWORD name_bytes = get32(body, at + offsetof(KvEntryHeader, name_bytes));
    DWORD data_bytes = get32(body, at + offsetof(KvEntryHeader, data_bytes));
    at += sizeof(KvEntryHeader);
    if (name_bytes % 2 != 0 || name_bytes > kKvMaxNameBytes || data_bytes > kKvMaxDataBytes ||
        body.size() - at < static_cast<size_t>(name_bytes) + data_bytes) {
      why = "entry " + std::to_string(i) + " at payload offset " +
            std::to_string(at - sizeof(KvEntryHeader)) + " has a bad name size " +
            std::to_string(name_bytes) + " or data size " + std::to_string(data_bytes);
      out.clear();
      return false;
    }
    std::u16string name(name_bytes / 2, u'\0');
    for (size_t k = 0; k < name.size(); ++k) name[k] = static_cast<char16_t>(get16(body, at + 2 * k));
    at += name_bytes;
    // A name repeated, ignoring ASCII case, is damage, because set would otherwise merge the two
    // entries without notice.
    if (out.find(name)) {
      why = "entry " + std::to_string(i) + " repeats a name";
      out.clear();
      return false;
    }
    out.set(name, type, body.subspan(at, data_bytes));
    at += data_bytes;
  }
  // Bytes left over after the announced entries also count as damage.
  if (at != body.size()) {
    why = std::to_string(body.size() - at) + " bytes left after the last entry";
    out.clear();
    return false;
  }
  return true;
}

// The lock file is the store path with ".lock" appended, for example forms.kv.lock.
KvStore::KvStore(std::filesystem::path file, std::string what, KvDurability durability)
    : file_(std::move(file)),
      lock_file_(file_.string() + ".lock"),
      what_(std::move(what)),
      durability_(durability) {}

bool KvStore::exists() const {
  // Any stat failure, a permission error included, counts as no store.
  struct stat st {};
  return ::stat(file_.c_str(), &st) == 0;
}

// For I/O errors the errno kept by io_error picks access-denied or disk-full; anything else maps
// through kv_status_to_win32.
DWORD KvStore::win32_error(KvStatus status) const {
  if (status == KvStatus::IoError) {
    if (errno_ == EACCES || errno_ == EPERM || errno_ == EROFS) return ERROR_ACCESS_DENIED;
    if (errno_ == ENOSPC || errno_ == EDQUOT) return ERROR_DISK_FULL;
  }
  return kv_status_to_win32(status);
}

// Keeps errno for win32_error and stores the message both in error_ and in the thread-local last
// error.
KvStatus KvStore::io_error(const std::string& action, int err) {
  errno_ = err;
  error_ = "cannot " + action + " for the " + what_ + " (" + file_.string() + "): " + std::strerror(err) +
           "; check that the folder exists, is writable and the disk is not full";
  tls_last_error = error_;
  return KvStatus::IoError;
}

// Reads and checks the file; the caller holds a lock. `damaged` tells a failed check (error_ then
// holds the reason only) from an I/O failure.
KvStatus KvStore::read_locked(KvMap& out, bool& damaged) {
  damaged = false;
  out.clear();
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing store file reads as an empty store, not as an error.
    if (errno == ENOENT) return KvStatus::Ok;
    return io_error("open the store", errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return io_error("read the store", e);
  }
  // Files larger than any valid image are refused before reading, which bounds the buffer at the
  // header plus kKvMaxPayloadBytes.
  if (st.st_size > static_cast<off_t>(sizeof(KvFileHeader) + kKvMaxPayloadBytes)) {
    ::close(fd);
    damaged = true;
    error_ = "file of " + std::to_string(st.st_size) + " bytes is larger than any store";
    return KvStatus::Damaged;
  }
  std::vector<BYTE> image(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < image.size()) {
    ssize_t r = ::read(fd, image.data() + got, image.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int e = errno;
      ::close(fd);
      return io_error("read the store", e);
    }
    // A file that shrinks during the read stops at end of file; the shorter image then fails
    // kv_decode's exact-length check.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  image.resize(got);
  std::string why;
  if (!kv_decode(image, out, why)) {
    damaged = true;
    error_ = why;
    return KvStatus::Damaged;
  }
  return KvStatus::Ok;
}

// The caller holds the exclusive lock; error_ holds the reason found by read_locked.
KvStatus KvStore::move_aside_locked(const std::string& why) {
  std::string base = file_.string() + ".damaged";
  std::string target = base;
  struct stat st {};
  for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n) target = base + "." + std::to_string(n);
  if (::rename(file_.c_str(), target.c_str()) != 0) {
    int e = errno;
    error_ = "the " + what_ + " in " + file_.string() + " is damaged (" + why +
             ") and could not be moved aside (" + std::strerror(e) +
             "); nothing was changed: move or remove the file by hand";
  } else {
    error_ = "the " + what_ + " in " + file_.string() + " is damaged (" + why + "); it was kept as " +
             target +
             " and the store starts empty: set its values again (reinstall the printer if they were "
             "printer settings) and keep the damaged copy for a report";
  }
  tls_last_error = error_;
  // The message also goes to stderr, since the caller may never read error_.
  std::fprintf(stderr, "nxprint: %s\n", error_.c_str());
  return KvStatus::Damaged;
}

// Writes the image to a mkostemp file beside the store and renames it over the store, so readers
// see the whole old file or the whole new one. Every failure path removes the temporary file.
KvStatus KvStore::write_locked(const KvMap& map) {
  std::vector<BYTE> image;
  if (KvStatus s = kv_encode(map, image); s != KvStatus::Ok) {
    error_ = "the " + what_ + " would exceed the store limits (" + std::to_string(kKvMaxEntries) +
             " values, 16 MiB per value, 64 MiB per store); write smaller values";
    tls_last_error = error_;
    return s;
  }
  std::string tmpl = file_.string() + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return io_error("create a temporary file", errno);
  if (!nx::write_all(fd, image.data(), image.size()) ||
      (durability_ == KvDurability::Durable && ::fsync(fd) != 0)) {
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return io_error("write the store", e);
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return io_error("write the store", e);
  }
  // The temporary file sits in the store's folder, so rename stays within one file system and
  // replaces the store in one step.
  if (::rename(tmpl.c_str(), file_.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return io_error("replace the store", e);
  }
  // The folder is not fsync'ed: after a crash the rename may be lost, which leaves the previous
  // complete contents, never a mix; that halves the cost of a write (printer data is written
  // value by value) for a durability the registry itself does not give either.
  return KvStatus::Ok;
}

KvStatus KvStore::load(KvMap& out) {
  error_.clear();
  StoreLock lock;
  // Takes a shared lock without creating the lock file; ENOENT with no store file means an empty
  // store, while a store with a missing lock file retries with creation.
  int e = lock.acquire(lock_file_, false, false);
  if (e == ENOENT) {
    if (!exists()) {
      out.clear();
      return KvStatus::Ok;
    }
    e = lock.acquire(lock_file_, false, true);  // a store whose lock file was removed by hand
  }
  // When the lock file cannot be opened for lack of rights and there is no store file, the store
  // reads as empty.
  if (e == EACCES && !exists()) {
    out.clear();
    return KvStatus::Ok;
  }
  if (e != 0) return io_error("lock the store", e);
  bool damaged = false;
  KvStatus s = read_locked(out, damaged);
  // Success and I/O errors return here under the shared lock; only damage needs the exclusive lock
  // below.
  if (!damaged) return s;
  // Moving the file aside needs the exclusive lock; look again once it is held, another process
  // may have done it meanwhile.
  if (int e = lock.acquire(lock_file_, true); e != 0) return io_error("lock the store", e);
  s = read_locked(out, damaged);
  if (!damaged) return s;
  // error_ is copied because move_aside_locked overwrites error_ while building its message from
  // why.
  return move_aside_locked(std::string(error_));
}

// Every get loads and decodes the whole file under its own lock.
KvStatus KvStore::get(std::u16string_view name, KvValue& out) {
  KvMap map;
  if (KvStatus s = load(map); s != KvStatus::Ok) return s;
  const KvValue* v = map.find(name);
  if (!v) return KvStatus::NotFound;
  out = *v;
  return KvStatus::Ok;
}

KvStatus KvStore::update(const std::function<KvStatus(KvMap&)>& change, KvMissing missing) {
  error_.clear();
  // Checked before the lock as well, so that asking about a removed store leaves no lock file.
  if (missing == KvMissing::Fail && !exists()) return KvStatus::NotFound;
  StoreLock lock;
  if (int e = lock.acquire(lock_file_, true); e != 0) return io_error("lock the store", e);
  // Checked again under the lock, since destroy may have removed the file between the two checks.
  if (missing == KvMissing::Fail && !exists()) return KvStatus::NotFound;
  KvMap map;
  bool damaged = false;
  KvStatus s = read_locked(map, damaged);
  // A damaged file is moved aside and the change is not applied, so the caller sees Damaged and
  // the store is empty on the next call.
  if (damaged) return move_aside_locked(std::string(error_));
  if (s != KvStatus::Ok) return s;
  s = change(map);
  // A non-Ok status from change aborts without writing; AddForm and erase use this to report a
  // clash or a missing name.
  if (s != KvStatus::Ok) return s;
  // The map is written back even when change left it as it was.
  return write_locked(map);
}

KvStatus KvStore::set(std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  return update([&](KvMap& map) {
    map.set(name, type, data);
    return KvStatus::Ok;
  });
}

KvStatus KvStore::erase(std::u16string_view name) {
  return update([&](KvMap& map) { return map.erase(name) ? KvStatus::Ok : KvStatus::NotFound; });
}

// Removes the store file and then its lock file, both under the exclusive lock; NotFound when
// there was no store file.
KvStatus KvStore::destroy() {
  error_.clear();
  StoreLock lock;
  if (int e = lock.acquire(lock_file_, true); e != 0) return io_error("lock the store", e);
  KvStatus s = KvStatus::Ok;
  if (::unlink(file_.c_str()) != 0) {
    if (errno != ENOENT) return io_error("remove the store", errno);
    s = KvStatus::NotFound;
  }
  // Whoever waits on the old lock file finds no store file once it gets the lock.
  (void)::unlink(lock_file_.c_str());
  return s;
}

const std::string& last_store_error() {
  return tls_last_error;
}

}  // namespace nx
