// The fax address book: where the user's vCard files are, loading them, and "WabGet.ini".
#include "nx/fax-wab.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "nx/fax-files.h"
#include "nx/misc-native.h"
#include "nx/profile.h"
#include "nx/registry.h"
#include "nx/strings.h"

namespace {

constexpr const char16_t* kKey = u"Software\\nxprint\\Fax";
constexpr const char16_t* kFolderValue = u"AddressBookFolder";

// Fills text with the whole file or sets why. The size is checked before reading, so a large file
// is never loaded, and again after reading, since the file can grow between the two steps.
bool read_file(const std::filesystem::path& p, std::string& text, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return why = "not a file", false;
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return why = ec.message(), false;
  if (size > nx::fax::kMaxVcardFileBytes) return why = "refused, larger than 1 MiB", false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return why = "cannot be read", false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (text.size() > nx::fax::kMaxVcardFileBytes) return why = "refused, larger than 1 MiB", false;
  return true;
}

// Profile section of entry i: entry 0 is "Edit Recipient0", entry 12 "Edit Recipient12";
// write_wabget and read_wabget must name their sections alike.
std::u16string section_of(std::size_t i) {
  return u"Edit Recipient" + nx::to_utf16(std::to_string(i));
}

}  // namespace

namespace nx::fax {

std::filesystem::path address_book_folder() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    std::array<WCHAR, MAX_PATH> buf{};
    // The byte count leaves the last WCHAR out of the query, so the zeroed buffer stays terminated
    // even when the stored string fills it.
    DWORD type = 0, bytes = static_cast<DWORD>(sizeof(WCHAR) * (buf.size() - 1));
    const LONG rc =
        RegQueryValueEx(key, kFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes);
    RegCloseKey(key);
    // Only a non-empty string value counts; anything else falls through to the XDG default.
    if (rc == ERROR_SUCCESS && type == REG_SZ && buf[0] != 0) return nx::misc::native_path(buf.data());
  }
  // A relative XDG_DATA_HOME is ignored; with HOME unset as well, the fallback becomes
  // "/.local/share/contacts".
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return std::filesystem::path(data) / "contacts";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".local/share/contacts";
}

bool set_address_book_folder(const std::filesystem::path& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const std::u16string value = nx::to_utf16(folder.string());
  const LONG rc = RegSetValueEx(key, kFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

AddressBook load_address_book(const std::filesystem::path& folder,
                              const std::vector<std::filesystem::path>& files) {
  AddressBook book;
  std::vector<std::filesystem::path> all;
  std::error_code ec;
  // A missing folder is not an error, and then only the explicit files are read; a listing error
  // ends the walk quietly, keeping what was found so far.
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".vcf") found.push_back(it->path());
    }
    // Sorted so the folder's entries always come in the same order; the explicit files follow in
    // the caller's order.
    std::sort(found.begin(), found.end());
    all = std::move(found);
  }
  all.insert(all.end(), files.begin(), files.end());
  for (const auto& p : all) {
    std::string text, why;
    if (!read_file(p, text, why)) {
      book.notes.push_back(p.string() + ": " + why);
      continue;
    }
    // All files fill one book, so the entry limit counts across files and each note carries its
    // file's name.
    read_vcards(text, p.string(), book);
  }
  // Groups are resolved once, after every file, so a group may list members from another file.
  resolve_groups(book);
  return book;
}

bool write_wabget(const std::u16string& ini, const AddressBook& book) {
  // Sections are numbered from 0 in book order, and the count goes last under "Edit Number". A
  // failed write returns false at once and keeps the sections already written. Members and UIDs
  // are not stored.
  if (ini.empty() || !nx::make_unicode_profile(nx::misc::native_path(ini), false)) return false;
  for (std::size_t i = 0; i < book.entries.size(); ++i) {
    const BookEntry& e = book.entries[i];
    const std::u16string s = section_of(i);
    const auto put = [&](const char16_t* key, const std::u16string& v) {
      return WritePrivateProfileString(s.c_str(), key, v.c_str(), ini.c_str()) != FALSE;
    };
    if (!put(u"Recipient", e.name) || !put(u"Business FaxNum", e.business_fax) ||
        !put(u"Home FaxNum", e.home_fax) || !put(u"Com", e.company) || !put(u"Dep", e.department) ||
        !put(u"Group", e.group ? u"1" : u"0"))
      return false;
  }
  const std::u16string count = nx::to_utf16(std::to_string(book.entries.size()));
  return WritePrivateProfileString(u"Edit Number", u"Number", count.c_str(), ini.c_str()) != FALSE;
}

std::vector<BookEntry> read_wabget(const std::u16string& ini) {
  std::vector<BookEntry> out;
  // A missing count reads as 0, and the count is clamped to 0..kMaxVcardEntries, so a negative or
  // huge value cannot drive the loop.
  const int n = static_cast<int>(GetPrivateProfileInt(u"Edit Number", u"Number", 0, ini.c_str()));
  for (int i = 0; i < std::clamp(n, 0, static_cast<int>(kMaxVcardEntries)); ++i) {
    const std::u16string s = section_of(static_cast<std::size_t>(i));
    const auto get = [&](const char16_t* key, std::size_t limit) {
      // The profile call cuts a value to 259 characters, and the field limit can cut it further.
      std::array<WCHAR, 260> buf{};
      GetPrivateProfileString(s.c_str(), key, u"", buf.data(), static_cast<DWORD>(buf.size()), ini.c_str());
      std::u16string v(nx::u16view(buf.data()));
      if (v.size() > limit) v.resize(limit);
      return v;
    };
    BookEntry e;
    e.name = get(u"Recipient", kMaxRecipientLength);
    e.business_fax = get(u"Business FaxNum", kMaxNumberLength + 1);
    e.home_fax = get(u"Home FaxNum", kMaxNumberLength + 1);
    e.company = get(u"Com", kMaxCompanyLength);
    e.department = get(u"Dep", kMaxDepartmentLength);
    // Only a value of exactly 1 marks a group; member lists are not read back.
    e.group = GetPrivateProfileInt(s.c_str(), u"Group", 0, ini.c_str()) == 1;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> edit_command(const std::filesystem::path& target) {
  return {"xdg-open", target.string()};
}

}  // namespace nx::fax
