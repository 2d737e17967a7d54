// Typed key/value store files: the backing of the registry, printer data, printer and job records
// and the forms database.
//
// A store is one file of typed values (REG_SZ, REG_DWORD, REG_BINARY, REG_QWORD, REG_MULTI_SZ, or
// any other type number, kept as given). Names are case-insensitive with ASCII folding, as the
// names the deliverables use are ASCII; the spelling of the first write is kept, as the registry
// does. Values keep their insertion order.
//
// Sharing between processes: every operation takes an flock on "<file>.lock" (shared for reads,
// exclusive for writes) and reads the file again, so a write of one process is seen by the next
// read of any other. A write is a read-modify-write under the exclusive lock, so two processes
// setting different values at the same time never lose one. The file is replaced atomically: a
// temporary file in the same folder is written, fsync'ed and renamed over the old one, so a
// reader (or the next start after a crash) sees either the old or the new contents, never a mix.
// Files are created 0600. The lock file is a separate file because the data file's inode
// changes with every rename; it stays in place (removing a lock file others may wait on would
// let two writers in at once), except when the whole store is destroyed.
//
// File layout (little-endian; see KvFileHeader and KvEntryHeader below): a 24-byte header
// ("NXKV", version, header size, entry count, payload size, CRC-32 of the payload, CRC-32 of the
// header's first 20 bytes), then per entry a 12-byte entry header (type, name bytes, data bytes),
// the name in UTF-16LE and the data. Every size and offset is checked on reading; a file that
// fails a check is damaged: it is moved aside to "<file>.damaged" (".damaged.1", ... when that
// exists), never overwritten, the operation fails with KvStatus::Damaged and a message that says
// where the copy is, and the store starts empty from then on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nx/wintypes.h"

namespace nx {

#pragma pack(push, 1)
// Header of a store file.
struct KvFileHeader {
  char magic[4];        // "NXKV"
  WORD version;         // kKvVersion
  WORD header_size;     // sizeof(KvFileHeader); a later version may grow it
  DWORD entry_count;    // number of entries in the payload, <= kKvMaxEntries
  DWORD payload_size;   // bytes after the header, the file is exactly header_size + payload_size
  DWORD payload_crc32;  // CRC-32 (IEEE) of the payload
  DWORD header_crc32;   // CRC-32 of the 20 bytes before this field
};
// Header of one entry in the payload; the name (UTF-16LE, no terminator) and the data follow.
struct KvEntryHeader {
  DWORD type;        // REG_* type number
  DWORD name_bytes;  // even, <= kKvMaxNameBytes
  DWORD data_bytes;  // <= kKvMaxDataBytes
};
#pragma pack(pop)
static_assert(sizeof(KvFileHeader) == 24);
static_assert(offsetof(KvFileHeader, magic) == 0 && offsetof(KvFileHeader, version) == 4 &&
              offsetof(KvFileHeader, header_size) == 6 && offsetof(KvFileHeader, entry_count) == 8 &&
              offsetof(KvFileHeader, payload_size) == 12 && offsetof(KvFileHeader, payload_crc32) == 16 &&
              offsetof(KvFileHeader, header_crc32) == 20);
static_assert(sizeof(KvEntryHeader) == 12);
static_assert(offsetof(KvEntryHeader, type) == 0 && offsetof(KvEntryHeader, name_bytes) == 4 &&
              offsetof(KvEntryHeader, data_bytes) == 8);

inline constexpr WORD kKvVersion = 1;
inline constexpr DWORD kKvMaxEntries = 1u << 20;
inline constexpr DWORD kKvMaxNameBytes = 2 * 16383;     // the registry's longest value name
inline constexpr DWORD kKvMaxDataBytes = 16u << 20;     // one value
inline constexpr DWORD kKvMaxPayloadBytes = 64u << 20;  // one store file

enum class KvStatus {
  Ok,
  NotFound,  // no such value (or, for update with KvMissing::Fail and destroy, no such store)
  Damaged,   // the file failed a check and was moved aside; see error()
  IoError,   // a file or lock operation failed; see error()
  TooLarge,  // a name, value or the whole store exceeds the limits above
};

// Windows error code for a status: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_FILE_CORRUPT,
// ERROR_WRITE_FAULT, ERROR_NOT_ENOUGH_MEMORY.
DWORD kv_status_to_win32(KvStatus status);

struct KvValue {
  std::u16string name;  // spelling of the first write
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// ASCII-folded equality of two names.
bool kv_name_equal(std::u16string_view a, std::u16string_view b);

// Contents of a store in memory.
class KvMap {
 public:
  const KvValue* find(std::u16string_view name) const;
  KvValue* find(std::u16string_view name);
  // Adds or replaces; a replaced value keeps its old spelling.
  void set(std::u16string_view name, DWORD type, std::span<const BYTE> data);
  // False when there was no such value.
  bool erase(std::u16string_view name);
  const std::vector<KvValue>& values() const { return values_; }
  bool empty() const { return values_.empty(); }
  void clear() { values_.clear(); }

 private:
  std::vector<KvValue> values_;
};

// The file image of a map. Fails (TooLarge) beyond the limits.
[[nodiscard]] KvStatus kv_encode(const KvMap& map, std::vector<BYTE>& out);
// Parses a file image; on failure `why` says which check failed (and at which offset).
[[nodiscard]] bool kv_decode(std::span<const BYTE> image, KvMap& out, std::string& why);

// Whether update() may create a store that does not exist yet.
enum class KvMissing { Create, Fail };

// One store file. The object holds no state between calls except the message of the last
// failure; it may be used by one thread at a time (make one per thread, they are cheap).
// Whether a write waits until the data is on the disk. Every write replaces the whole file by a
// rename, so a reader sees the old or the new contents either way; Transient stores (a job's
// status record, rewritten many times while the job prints) may lose their last change in a
// power failure and skip the flush that costs milliseconds per write.
enum class KvDurability { Durable, Transient };

class KvStore {
 public:
  // `what` names the store in messages, e.g. "printer data of \"Office\"".
  KvStore(std::filesystem::path file, std::string what, KvDurability durability = KvDurability::Durable);

  // Reads the whole store (a missing file is an empty store).
  [[nodiscard]] KvStatus load(KvMap& out);
  [[nodiscard]] KvStatus get(std::u16string_view name, KvValue& out);
  [[nodiscard]] KvStatus set(std::u16string_view name, DWORD type, std::span<const BYTE> data);
  // NotFound when the value did not exist (nothing is written then).
  [[nodiscard]] KvStatus erase(std::u16string_view name);
  // Read-modify-write under the exclusive lock: `change` edits the map; when it returns Ok the
  // map is written, anything else is returned without writing. With KvMissing::Fail a store
  // that does not exist gives NotFound and `change` is not called.
  [[nodiscard]] KvStatus update(const std::function<KvStatus(KvMap&)>& change,
                                KvMissing missing = KvMissing::Create);
  // Removes the store file and its lock file (NotFound when there was no store file). Only for
  // stores whose writers all use KvMissing::Fail (job records): a writer that waited on the old
  // lock file then finds no store instead of creating a new one beside a new lock file.
  [[nodiscard]] KvStatus destroy();
  // Whether the store file exists (no lock taken).
  bool exists() const;

  const std::filesystem::path& path() const { return file_; }
  // What failed in the last call that did not return Ok or NotFound, with what to do.
  const std::string& error() const { return error_; }
  // Windows error code for a status of this store: as kv_status_to_win32, but an I/O failure
  // caused by missing rights is ERROR_ACCESS_DENIED and a full disk ERROR_DISK_FULL.
  DWORD win32_error(KvStatus status) const;

 private:
  KvStatus read_locked(KvMap& out, bool& damaged);
  KvStatus move_aside_locked(const std::string& why);
  KvStatus write_locked(const KvMap& map);
  KvStatus io_error(const std::string& action, int err);

  std::filesystem::path file_;
  std::filesystem::path lock_file_;
  std::string what_;
  KvDurability durability_;
  std::string error_;
  int errno_ = 0;  // of the last I/O failure
};

// The message of the last store failure in this thread (empty when none): lets a program show
// why a platform call that only returns an error code failed.
const std::string& last_store_error();

}  // namespace nx
