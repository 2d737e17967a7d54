// The fax files: the destination list, the sender, the cover-page labels and request in "str.ini",
// and the message in "cover.ini".
#include "nx/fax-files.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "nx/dbglog.h"
#include "nx/misc-checkstring.h"
#include "nx/misc-native.h"
#include "nx/misc-path.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

using nx::fax::FaxResult;
using nx::fax::Recipient;

// Numbers of the address book: digits, "!" and "," only.
bool address_book_char(char16_t c) {
  // This is the address-book character set; check_number uses it for every number source except
  // typed.
  return (c >= u'0' && c <= u'9') || c == u'!' || c == u',';
}

std::u16string section_of(int index) {
  // Entries are numbered from 0, so index 3 gives the section "Edit Recipient3".
  return u"Edit Recipient" + nx::to_utf16(std::to_string(index));
}

std::u16string read_key(const std::u16string& ini, std::u16string_view section, const char16_t* key,
                        std::size_t limit) {
  // GetPrivateProfileString fits the value into 260 characters, and the result is then cut further
  // to `limit`.
  std::array<WCHAR, 260> buf{};
  const std::u16string s(section);
  GetPrivateProfileString(s.c_str(), key, u"", buf.data(), static_cast<DWORD>(buf.size()), ini.c_str());
  std::u16string v(nx::u16view(buf.data()));
  if (v.size() > limit) v.resize(limit);
  return v;
}

bool write_key(const std::u16string& ini, std::u16string_view section, const char16_t* key,
               std::u16string_view value) {
  const std::u16string s(section), v(value);
  // Any nonzero return from WritePrivateProfileString counts as success.
  return WritePrivateProfileString(s.c_str(), key, v.c_str(), ini.c_str()) != FALSE;
}

bool write_entry(const std::u16string& ini, int index, const Recipient& r) {
  const std::u16string s = section_of(index);
  // An empty company, department or name is stored as the text "Wrong", so it reads back as
  // "Wrong" rather than empty. The number is written as given.
  const auto or_wrong = [](const std::u16string& v) { return v.empty() ? std::u16string(u"Wrong") : v; };
  // The `&&` chain stops at the first failed write, so a failure can leave an entry with only some
  // of its keys updated.
  return write_key(ini, s, u"FaxNum", r.number) && write_key(ini, s, u"Com", or_wrong(r.company)) &&
         write_key(ini, s, u"Dep", or_wrong(r.department)) &&
         write_key(ini, s, u"Recipient", or_wrong(r.name));
}

bool write_count(const std::u16string& ini, int count) {
  // This key is the stored count that recipient_count reads; sections beyond it are not read as
  // part of the list.
  return write_key(ini, u"Edit Number", u"Number", nx::to_utf16(std::to_string(count)));
}

// A text that the profile file can hold as one value: no control characters.
bool plain_text(std::u16string_view v) {
  // Codes below 32 and 127 are refused; every character from 128 up is allowed.
  return std::none_of(v.begin(), v.end(), [](char16_t c) { return c < 32 || c == 127; });
}

FaxResult check_details(const Recipient& r, std::string* detail) {
  // Returns true when the value fails, either by length or by control characters, and describes
  // that failure in `detail`.
  const auto too_long = [&](std::u16string_view v, std::size_t limit, const char* what) {
    if (v.size() <= limit && plain_text(v)) return false;
    if (detail)
      *detail = std::string(what) + " \"" + nx::to_utf8(v) + "\" " +
                (plain_text(v) ? "is longer than " + std::to_string(limit) + " characters"
                               : std::string("holds control characters"));
    return true;
  };
  // The checks short-circuit in the order company, department, recipient name, so only the first
  // failing field is described.
  if (too_long(r.company, nx::fax::kMaxCompanyLength, "the company") ||
      too_long(r.department, nx::fax::kMaxDepartmentLength, "the department") ||
      too_long(r.name, nx::fax::kMaxRecipientLength, "the recipient name"))
    return FaxResult::field_too_long;
  return FaxResult::ok;
}

}  // namespace

namespace nx::fax {

// Gives the text for each result; the first four failure texts come from the shared message
// constants.
std::string result_text(FaxResult r) {
  switch (r) {
    case FaxResult::ok:
      return "done";
    case FaxResult::empty_number:
      return std::string(kMsgEmptyNumber);
    case FaxResult::too_many:
      return std::string(kMsgMaxRecipients);
    case FaxResult::number_too_long:
      return std::string(kMsgMaxLength);
    case FaxResult::invalid_format:
      return std::string(kMsgInvalidFormat);
    case FaxResult::field_too_long:
      return "a recipient's detail is too long";
    case FaxResult::duplicate:
      return "the number is in the destination list already";
    case FaxResult::no_such_entry:
      return "there is no such entry in the destination list";
    case FaxResult::file_error:
      return "the fax settings file str.ini cannot be read or written";
  }
  return {};
}

FaxResult check_number(std::u16string_view number, NumberSource source, std::string* rule) {
  // Checks run in the order empty, length, then characters, so an over-long number with bad
  // characters reports number_too_long.
  if (number.empty()) {
    if (rule) *rule = "a fax number is needed";
    return FaxResult::empty_number;
  }
  if (number.size() > kMaxNumberLength) {
    if (rule) *rule = "at most 64 characters, this one has " + std::to_string(number.size());
    return FaxResult::number_too_long;
  }
  // Typed numbers go through MISC_CheckString in fax-number mode; every other source is checked
  // against address_book_char.
  const bool typed = source == NumberSource::typed;
  const bool ok = typed ? MISC_CheckString(std::u16string(number).c_str(), static_cast<int>(number.size()),
                                           MISC_CHECK_FAX_NUMBER)
                        : std::all_of(number.begin(), number.end(), address_book_char);
  if (!ok) {
    if (rule)
      *rule = typed ? "a typed number holds only digits and ! # * P p"
                    : "an address-book number holds only digits, ! and ,";
    return FaxResult::invalid_format;
  }
  return FaxResult::ok;
}

std::u16string file_path(int kind) {
  std::array<WCHAR, MAX_PATH> buf{};
  // Returns an empty path when FAX_GetPathName fails, and ensure_str_ini treats an empty path as
  // failure.
  if (!FAX_GetPathName(buf.data(), MAX_PATH, static_cast<DWORD>(kind))) return {};
  return std::u16string(nx::u16view(buf.data()));
}

bool ensure_str_ini(const std::u16string& ini) {
  if (ini.empty()) return false;
  const std::filesystem::path p = nx::misc::native_path(ini);
  // An existing file that opens is accepted unchanged; only a file that cannot be opened is
  // created as a new Unicode profile.
  if (std::ifstream(p, std::ios::binary)) return true;
  return nx::make_unicode_profile(p, true);
}

int recipient_count(const std::u16string& ini) {
  // A missing key reads as 0, and the clamp keeps the count in [0, kMaxRecipients], so a damaged
  // stored count never makes the loops read or delete past the limit.
  const int n = static_cast<int>(GetPrivateProfileInt(u"Edit Number", u"Number", 0, ini.c_str()));
  return std::clamp(n, 0, kMaxRecipients);
}

std::vector<Recipient> read_recipients(const std::u16string& ini) {
  std::vector<Recipient> list;
  const int n = recipient_count(ini);
  // One reading of the file for the whole list: the list is read before every change to it.
  const nx::ProfileSnapshot file(ini.c_str());
  const auto key = [&](const std::u16string& section, std::u16string_view name, std::size_t limit) {
    // A missing key reads as empty and is then cut to the field's limit, the same limits that
    // writing enforces.
    std::u16string v = file.get(section, name, u"");
    if (v.size() > limit) v.resize(limit);
    return v;
  };
  // Sections are read by position 0 to n-1; a missing section gives an all-empty Recipient instead
  // of shortening the list.
  for (int i = 0; i < n; ++i) {
    const std::u16string s = section_of(i);
    list.push_back(Recipient{key(s, u"FaxNum", kMaxNumberLength), key(s, u"Com", kMaxCompanyLength),
                             key(s, u"Dep", kMaxDepartmentLength),
                             key(s, u"Recipient", kMaxRecipientLength)});
  }
  return list;
}

int CompareFaxNum(const std::u16string& ini, std::u16string_view number) {
  // The number is cut to kMaxNumberLength, as stored numbers are when read back, so comparison is
  // between equally cut texts.
  const std::u16string_view key = number.substr(0, kMaxNumberLength);
  const std::vector<Recipient> list = read_recipients(ini);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].number == key) return static_cast<int>(i);
  // Returns the first matching position, or -1 when the number is not listed.
  return -1;
}

FaxResult add_recipient(const std::u16string& ini, const Recipient& r, NumberSource source, bool overwrite,
                        int* index) {
  DbgScope scope("add_recipient");
  // The file is created if missing before the count and the duplicate search read it.
  if (!ensure_str_ini(ini)) return FaxResult::file_error;
  const int count = recipient_count(ini);
  const int same = CompareFaxNum(ini, r.number);
  // A full list refuses a new number; replacing the details of a listed one adds nothing.
  if (count >= kMaxRecipients && !(overwrite && same >= 0)) return FaxResult::too_many;
  // These checks run after the full-list check, so a full list reports too_many even for a
  // malformed number.
  if (const FaxResult checked = check_number(r.number, source); checked != FaxResult::ok) return checked;
  if (check_details(r, nullptr) != FaxResult::ok) return FaxResult::field_too_long;
  // The existing position is reported even when the duplicate is refused, so the caller can find
  // that entry.
  if (same >= 0) {
    if (index) *index = same;
    if (!overwrite) return FaxResult::duplicate;
    return write_entry(ini, same, r) ? FaxResult::ok : FaxResult::file_error;
  }
  // The new entry is written at position `count`, and the count is raised afterwards. If the count
  // write fails, the section exists but is not counted.
  if (!write_entry(ini, count, r) || !write_count(ini, count + 1)) return FaxResult::file_error;
  if (index) *index = count;
  return FaxResult::ok;
}

FaxResult DelReciInVersIni(const std::u16string& ini, int index) {
  DbgScope scope("DelReciInVersIni");
  // The whole list is read before any write, because the writes below overwrite the sections being
  // shifted.
  const std::vector<Recipient> list = read_recipients(ini);
  if (index < 0 || index >= static_cast<int>(list.size())) return FaxResult::no_such_entry;
  // Each later entry moves down one place. For example, with 4 entries and index 1, entries 2 and
  // 3 are rewritten as 1 and 2, section 3 is removed, and the count becomes 3.
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i < list.size(); ++i)
    if (!write_entry(ini, static_cast<int>(i) - 1, list[i])) return FaxResult::file_error;
  const std::u16string last = section_of(static_cast<int>(list.size()) - 1);
  // A null key removes the whole section, here the last one, which is now a copy of the entry
  // before it.
  WritePrivateProfileString(last.c_str(), nullptr, nullptr, ini.c_str());
  return write_count(ini, std::max(0, static_cast<int>(list.size()) - 1)) ? FaxResult::ok
                                                                          : FaxResult::file_error;
}

FaxResult delete_all_recipients(const std::u16string& ini) {
  if (!ensure_str_ini(ini)) return FaxResult::file_error;
  const int n = recipient_count(ini);
  // Only sections 0 to n-1 of the stored count are removed; sections beyond the count are left in
  // the file.
  for (int i = 0; i < n; ++i) {
    const std::u16string s = section_of(i);
    WritePrivateProfileString(s.c_str(), nullptr, nullptr, ini.c_str());
  }
  return write_count(ini, 0) ? FaxResult::ok : FaxResult::file_error;
}

FaxResult set_recipients(const std::u16string& ini, const std::vector<Recipient>& list, std::string* detail) {
  // Every check runs before anything is written, so a refused list leaves the file as it was.
  if (list.size() > static_cast<std::size_t>(kMaxRecipients)) {
    if (detail) *detail = std::to_string(list.size()) + " numbers";
    return FaxResult::too_many;
  }
  for (const Recipient& r : list) {
    std::string rule;
    if (const FaxResult checked = check_number(r.number, r.source, &rule); checked != FaxResult::ok) {
      if (detail) *detail = "\"" + nx::to_utf8(r.number) + "\": " + rule;
      return checked;
    }
    if (const FaxResult details = check_details(r, detail); details != FaxResult::ok) return details;
  }
  if (!ensure_str_ini(ini)) return FaxResult::file_error;
  // The old list is cleared before the new one is written; a failure during the writes leaves the
  // list empty or partial.
  if (const FaxResult cleared = delete_all_recipients(ini); cleared != FaxResult::ok) return cleared;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!write_entry(ini, static_cast<int>(i), list[i])) return FaxResult::file_error;
  // The count is written last, after every entry has been written.
  return write_count(ini, static_cast<int>(list.size())) ? FaxResult::ok : FaxResult::file_error;
}

Sender read_sender(const std::u16string& ini) {
  // Missing keys read as empty, and each field is cut to its limit.
  constexpr std::u16string_view s = u"SenderInformation";
  return Sender{read_key(ini, s, u"Com", kMaxCompanyLength), read_key(ini, s, u"Dep", kMaxDepartmentLength),
                read_key(ini, s, u"Name", kMaxSenderNameLength),
                read_key(ini, s, u"Tel", kMaxSenderTelLength),
                read_key(ini, s, u"FaxNum", kMaxSenderFaxLength)};
}

FaxResult write_sender(const std::u16string& ini, const Sender& s, std::string* detail) {
  struct Field {
    const char16_t* key;
    const std::u16string* value;
    std::size_t limit;
    const char* what;
  };
  // One table drives both the checks and the writes, so each key is paired with its limit and its
  // description in one place.
  const std::array<Field, 5> fields{{{u"Com", &s.company, kMaxCompanyLength, "the company"},
                                     {u"Dep", &s.department, kMaxDepartmentLength, "the department"},
                                     {u"Name", &s.name, kMaxSenderNameLength, "the name"},
                                     {u"Tel", &s.tel, kMaxSenderTelLength, "the telephone number"},
                                     {u"FaxNum", &s.number, kMaxSenderFaxLength, "the fax number"}}};
  // All five fields are checked before any write; `detail` describes the first field that fails.
  for (const Field& f : fields)
    if (f.value->size() > f.limit || !plain_text(*f.value)) {
      if (detail)
        *detail = std::string(f.what) + " \"" + nx::to_utf8(*f.value) + "\" " +
                  (plain_text(*f.value) ? "is longer than " + std::to_string(f.limit) + " characters"
                                        : std::string("holds control characters"));
      return FaxResult::field_too_long;
    }
  if (!ensure_str_ini(ini)) return FaxResult::file_error;
  // Writing stops at the first failed key, with the earlier keys already stored.
  for (const Field& f : fields)
    if (!write_key(ini, u"SenderInformation", f.key, *f.value)) return FaxResult::file_error;
  return FaxResult::ok;
}

bool SetSMTextOutIni(const std::u16string& ini) {
  if (!ensure_str_ini(ini)) return false;
  constexpr std::u16string_view s = u"SMTextOut";
  // The label texts are fixed; they are written into the "SMTextOut" and "ErrMsg" sections, and
  // writing stops at the first failure.
  return write_key(ini, s, u"FAX", u"FAX") && write_key(ini, s, u"FROM", u"FROM") &&
         write_key(ini, s, u"COM", u"COM.") && write_key(ini, s, u"DEP", u"DEP.") &&
         write_key(ini, s, u"TEL", u"TEL") && write_key(ini, s, u"MESG", u"Message") &&
         write_key(ini, s, u"WrongType", u"Invalid Format!") &&
         write_key(ini, u"ErrMsg", u"Title", u"Warning!") &&
         write_key(ini, u"ErrMsg", u"Text", u"No Recipient , Job Fail!");
}

bool write_data_for_sm(const std::u16string& ini, const CoverRequest& r) {
  if (!ensure_str_ini(ini)) return false;
  constexpr std::u16string_view s = u"DataForSM";
  // Each setting is stored as decimal text.
  const auto n = [](int v) { return nx::to_utf16(std::to_string(v)); };
  return write_key(ini, s, u"PaperSize", n(r.paper)) && write_key(ini, s, u"Yres", n(r.yres)) &&
         write_key(ini, s, u"Xres", n(r.xres)) && write_key(ini, s, u"Orientation", n(r.orientation)) &&
         write_key(ini, s, u"enableCoverPage", n(r.enableCoverPage));
}

bool write_cover_message(const std::u16string& path, std::u16string_view message) {
  // An empty path or a message longer than kMaxMessageLength is refused without touching the file.
  if (path.empty() || message.size() > kMaxMessageLength) return false;
  const std::filesystem::path p = nx::misc::native_path(path);
  // The text goes to a ".new" file beside the target, which is renamed over the target only after
  // a successful flush. A failed write therefore leaves the old message in place.
  const std::filesystem::path tmp = p.string() + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // The bytes FF FE start the file, then each character is written low byte first; for example
    // u'A' (0x0041) becomes 41 00.
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFE));
    for (const char16_t c : message) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // Only a rename error makes the result false.
  std::filesystem::rename(tmp, p, ec);
  return !ec;
}

std::u16string read_cover_message(const std::u16string& path) {
  const std::filesystem::path p = nx::misc::native_path(path);
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    Dbg_Log("read_cover_message", "xyz.txt not exist!");
    // A missing file is created holding only the byte order mark, and the message reads as empty.
    std::ofstream(p, std::ios::binary) << "\xFF\xFE";
    return {};
  }
  std::u16string text;
  char bom[2] = {};
  // The first two bytes are taken as the byte order mark and skipped without being checked.
  in.read(bom, 2);
  char pair[2];
  // Pairs are read low byte first until kMaxMessageLength characters or end of file; a trailing
  // odd byte is dropped.
  while (text.size() < kMaxMessageLength && in.read(pair, 2))
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(pair[0]) |
                                         static_cast<unsigned char>(pair[1]) << 8));
  return text;
}

}  // namespace nx::fax
