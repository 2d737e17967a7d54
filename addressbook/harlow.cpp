// The address-book component: "WAB" exports the user's address book (the vCard files of the folder
// configured for the user) into "WabGet.ini" for the fax pages' selection.
#include <cstdio>

#include "nx/fax-files.h"
#include "nx/fax-wab.h"
#include "nx/wintypes.h"

// TRUE when "WabGet.ini" was written. Entries that were refused are said on standard error, one line
// each; they do not make the export fail.
extern "C" __attribute__((visibility("default"))) BOOL WAB() {
  const nx::fax::AddressBook book = nx::fax::load_address_book(nx::fax::address_book_folder(), {});
  for (const std::string& note : book.notes) std::fprintf(stderr, "address book: %s\n", note.c_str());
  return nx::fax::write_wabget(nx::fax::file_path(1), book) ? TRUE : FALSE;
}
