// The user's address book for faxing: vCard files (.vcf) of a folder configured per user (default
// $XDG_DATA_HOME/contacts) and of files given, exported into "WabGet.ini" for selection.
//
// A vCard file is outside input. Limits: a file of at most kMaxVcardFileBytes is read (a larger one
// is refused whole), a property line (after unfolding) of at most kMaxVcardLineBytes, at most
// kMaxVcardEntries entries per book; every value is cut to the limit of its "WabGet.ini" key.
// An entry that is damaged (no END, a BEGIN inside, text that is not UTF-8, a line too long, no
// name) is refused on its own, with a note saying why; the other entries are kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nx::fax {

inline constexpr std::size_t kMaxVcardFileBytes = 1u << 20;
inline constexpr std::size_t kMaxVcardLineBytes = 4096;
inline constexpr std::size_t kMaxVcardEntries = 1000;

// One entry of the book: a person, or a group (`group`, with the indexes of its members).
struct BookEntry {
  std::u16string name;                   // "Recipient": FN, else N's given and family names; at most 32
  std::u16string business_fax;           // "Business FaxNum": a TEL of type fax (and work, or no place)
  std::u16string home_fax;               // "Home FaxNum": a TEL of types fax and home
  std::u16string company;                // "Com": ORG's first part
  std::u16string department;             // "Dep": ORG's second part
  bool group = false;                    // "Group" 1
  std::vector<std::size_t> members;      // of a group: indexes into the book
  std::string uid;                       // UID, to resolve MEMBER references
  std::vector<std::string> member_uids;  // of a group: its MEMBER references, until resolved
};

struct AddressBook {
  std::vector<BookEntry> entries;
  std::vector<std::string> notes;  // one sentence per refused entry or file
};

// Reads the entries of one vCard text into `book` (refused entries become notes naming `origin`).
void read_vcards(std::string_view text, const std::string& origin, AddressBook& book);
// Resolves the members of the groups read so far (MEMBER urn:uuid references to UIDs).
void resolve_groups(AddressBook& book);

// The folder configured for the user (HKEY_CURRENT_USER "Software\nxprint\Fax", "AddressBookFolder"),
// else $XDG_DATA_HOME/contacts (~/.local/share/contacts).
std::filesystem::path address_book_folder();
[[nodiscard]] bool set_address_book_folder(const std::filesystem::path& folder);

// Every .vcf file of the folder (in name order, not below it) and then the files given.
AddressBook load_address_book(const std::filesystem::path& folder,
                              const std::vector<std::filesystem::path>& files);

// Writes the book as "WabGet.ini" ("Edit Number"/"Number", "Edit Recipient<i>" with "Recipient",
// "Business FaxNum", "Home FaxNum", "Com", "Dep", "Group"), replacing what it held.
[[nodiscard]] bool write_wabget(const std::u16string& ini, const AddressBook& book);
// The entries of "WabGet.ini" (members are not kept there).
std::vector<BookEntry> read_wabget(const std::u16string& ini);

// The command that opens the address book for editing: xdg-open with the folder, or with the one
// file given; an argument vector, never a shell line.
std::vector<std::string> edit_command(const std::filesystem::path& target);

}  // namespace nx::fax
