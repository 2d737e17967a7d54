// The fax address book's vCard reader: any bytes in, an address book whose every entry keeps the
// limits of its "WabGet.ini" keys and whose groups name only entries that exist.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nx/fax-files.h"
#include "nx/fax-wab.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nx::fax::AddressBook book;
  nx::fax::read_vcards(std::string_view(reinterpret_cast<const char*>(data), size), "input", book);
  nx::fax::resolve_groups(book);
  require(book.entries.size() <= nx::fax::kMaxVcardEntries);
  for (const nx::fax::BookEntry& e : book.entries) {
    require(!e.name.empty() && e.name.size() <= nx::fax::kMaxRecipientLength);
    require(e.company.size() <= nx::fax::kMaxCompanyLength &&
            e.department.size() <= nx::fax::kMaxDepartmentLength);
    require(e.business_fax.size() <= nx::fax::kMaxNumberLength + 1 &&
            e.home_fax.size() <= nx::fax::kMaxNumberLength + 1);
    for (const char16_t c : e.name + e.company + e.department + e.business_fax + e.home_fax)
      require(c >= 32 && c != 127);
    for (const std::size_t m : e.members) require(m < book.entries.size() && !book.entries[m].group);
  }
  return 0;
}
