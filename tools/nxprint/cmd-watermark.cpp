// `nxprint watermark list|show|add-text|add-image|delete -P PRINTER`: a printer's named text and
// image watermarks, kept in its watermark store.
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>

#include "cli-support.h"
#include "commands.h"
#include "nx/strings.h"
#include "nx/wm-store.h"
#include "watermark-store.h"

namespace nx::cli {
namespace {

// Names the command in every message passed to report_error from this file.
constexpr std::string_view kCmd = "watermark";

// An image item's wPosition holds the index into this array (4 is "center"), so the order is part
// of the saved format.
constexpr std::array<std::string_view, 9> kPositions{"top-left",    "top-center",    "top-right",
                                                     "center-left", "center",        "center-right",
                                                     "bottom-left", "bottom-center", "bottom-right"};
// Indexed by an image item's wResize.
constexpr std::array<std::string_view, 3> kSizes{"actual", "tile", "shrink"};
// Indexed by an image item's wDensity.
constexpr std::array<std::string_view, 5> kShades{"lightest", "light", "normal", "dark", "darkest"};
// Indexed by the low two bits of a text item's wPosition.
constexpr std::array<std::string_view, 4> kStyles{"regular", "bold", "italic", "bold-italic"};

// Defaults match the help texts; run_add_text checks the ranges.
struct TextArgs {
  std::string printer, name, text, face = "Arial", style = "regular";
  int size = 72, angle = 45, density = 60;
  bool tile = false;
};
// position, size and shade are words looked up in the arrays above, not indices.
struct ImageArgs {
  std::string printer, name, file, position = "center", size = "actual", shade = "light";
};

// Exact, case-sensitive match; an unknown word gives nullopt, which callers report as bad input.
template <std::size_t N>
std::optional<int> index_of(const std::array<std::string_view, N>& names, const std::string& word) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == word) return static_cast<int>(i);
  return std::nullopt;
}

// Joins the names with ", ", e.g. kSizes gives "actual, tile, shrink".
template <std::size_t N>
std::string choices(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// Names and texts are ini values and list entries: no line ends or other control characters.
bool printable(const std::u16string& s) {
  // Rejects every code unit below 0x20, tab included, and DEL; anything above 0x7F passes.
  return std::none_of(s.begin(), s.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

bool blank(const std::u16string& s) {
  // Also true for an empty string; only spaces and tabs count as blank.
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

// One list of the store with its free slots, as it is saved.
struct StoreList {
  // WM_KIND_TEXT or WM_KIND_IMAGE; it picks both the slot count and the default item.
  int kind;
  // Sized for the text list; an image list uses only its first entries slots, so WM_IMAGE_ENTRIES
  // must not exceed WM_TEXT_ENTRIES.
  std::array<WMITEM, WM_TEXT_ENTRIES> slots{};
  // Slot count including slot 0, which never holds a named watermark here.
  std::size_t entries;
  explicit StoreList(int k) : kind(k), entries(k == WM_KIND_TEXT ? WM_TEXT_ENTRIES : WM_IMAGE_ENTRIES) {}
  std::span<WMITEM> span() { return {slots.data(), entries}; }
};

void load(StoreList& list, const std::u16string& printer, const PrinterWatermarks& store) {
  // Every slot is reset to the kind's default first, so slots the read leaves alone hold a default
  // item; the read's result and count are ignored.
  std::fill_n(list.slots.begin(), list.entries, WM_DefaultItem(list.kind));
  int count = 0;
  (void)WM_ReadWM(u"", u"", list.span(), list.kind, &count, u"", printer.c_str(), 600, store.feature,
                  store.app.c_str(), store.ini.c_str());
}

// Resolves the printer and reads its watermark settings; an empty ini path is bad input
// (kExitBadInput) rather than a failure, with a hint to repair the printer.
int open_store(const std::string& printer_arg, std::u16string& printer, PrinterWatermarks& store) {
  if (const int rc = printer_from_argument(kCmd, printer_arg, printer); rc != kExitOk) return rc;
  std::string error;
  if (!read_printer_watermarks(printer, store, error)) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  if (store.ini.empty()) {
    report_error(kCmd, "the printer \"" + to_utf8(printer) +
                           "\" has no watermark store (its wmIniFile is empty): nxprint printer repair " +
                           to_utf8(printer) + " puts its profile's values back");
    return kExitBadInput;
  }
  return kExitOk;
}

// Out-of-range image values are clamped to the last name, e.g. wDensity 7 shows "darkest"; the
// text style uses wPosition & 3, which is always 0 to 3.
std::string describe(const WMITEM& w, int kind) {
  if (kind == WM_KIND_TEXT)
    return "text \"" + to_utf8(w.szString) + "\", " + to_utf8(w.szFace) + " " + std::to_string(w.wResize) +
           " pt " + std::string(kStyles[w.wPosition & 3]) + ", " + std::to_string(w.wAngleDegree) +
           "°, density " + std::to_string(w.wDensity) + " %" + (w.wPlacement == 1 ? ", tiled" : ", centred");
  return "image " + to_utf8(w.szString) + ", " + std::string(kSizes[std::min<int>(w.wResize, 2)]) +
         " size, " + std::string(kPositions[std::min<int>(w.wPosition, 8)]) + ", " +
         std::string(kShades[std::min<int>(w.wDensity, 4)]);
}

// Uses the lists already read into store, text ones first, rather than reloading slots.
int run_list(const std::string& printer_arg) {
  std::u16string printer;
  PrinterWatermarks store;
  if (const int rc = open_store(printer_arg, printer, store); rc != kExitOk) return rc;
  std::cout << "watermarks of " << shown_text(to_utf8(printer)) << " (" << to_utf8(store.ini) << ")\n";
  if (store.text.empty() && store.image.empty()) std::cout << "  none yet\n";
  for (const WMITEM& w : store.text)
    std::cout << "  " << shown_text(to_utf8(w.szName)) << ": " << describe(w, WM_KIND_TEXT) << "\n";
  for (const WMITEM& w : store.image)
    std::cout << "  " << shown_text(to_utf8(w.szName)) << ": " << describe(w, WM_KIND_IMAGE) << "\n";
  return kExitOk;
}

// Compares the UTF-8 name exactly, text list first, and prints the first match only.
int run_show(const std::string& printer_arg, const std::string& name) {
  std::u16string printer;
  PrinterWatermarks store;
  if (const int rc = open_store(printer_arg, printer, store); rc != kExitOk) return rc;
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE})
    for (const WMITEM& w : kind == WM_KIND_TEXT ? store.text : store.image) {
      if (to_utf8(w.szName) != name) continue;
      std::cout << "name      " << shown_text(name) << "\n";
      if (kind == WM_KIND_TEXT) {
        std::cout << "kind      text\ntext      " << shown_text(to_utf8(w.szString)) << "\nfont      "
                  << to_utf8(w.szFace) << ", " << w.wResize << " pt, " << kStyles[w.wPosition & 3]
                  << "\nangle     " << w.wAngleDegree << "°\ndensity   " << w.wDensity << " %\nplacement "
                  << (w.wPlacement == 1 ? "tile" : "center") << "\n";
      } else {
        std::cout << "kind      image\nfile      " << to_utf8(w.szString) << "\nsize      "
                  << kSizes[std::min<int>(w.wResize, 2)] << "\nposition  "
                  << kPositions[std::min<int>(w.wPosition, 8)] << "\nshade     "
                  << kShades[std::min<int>(w.wDensity, 4)] << "\n";
      }
      std::cout << "print it  nxprint print --watermark " << shown_text(name) << " -P "
                << shown_text(to_utf8(printer)) << " FILE\n";
      return kExitOk;
    }
  // Not found is bad input, with a pointer to the list command.
  report_error(kCmd, "the printer \"" + to_utf8(printer) + "\" has no watermark \"" + name +
                         "\": nxprint watermark list -P PRINTER shows its watermarks");
  return kExitBadInput;
}

// Checks the name against both lists and stores the item in the first free slot of its list.
int add_item(const std::u16string& printer, const PrinterWatermarks& store, int kind, WMITEM item) {
  // The name test is case-insensitive and spans both kinds, so a text watermark "Logo" blocks an
  // image named "logo".
  for (int k : {WM_KIND_TEXT, WM_KIND_IMAGE})
    for (const WMITEM& w : k == WM_KIND_TEXT ? store.text : store.image)
      if (nx::u16eq_ci(nx::u16view(w.szName), nx::u16view(item.szName))) {
        report_error(kCmd, "the printer \"" + to_utf8(printer) + "\" has a watermark named \"" +
                               to_utf8(w.szName) +
                               "\" already: choose another name, or delete that one first");
        return kExitBadInput;
      }
  // The slots are reloaded from the store because WM_SaveWM writes the whole list of this kind.
  StoreList list(kind);
  load(list, printer, store);
  // The search starts at slot 1, so a list holds entries - 1 watermarks, the count the error
  // message states.
  auto free_slot = std::find_if(list.slots.begin() + 1, list.slots.begin() + static_cast<long>(list.entries),
                                [](const WMITEM& w) { return !w.Used; });
  // Reaching the end means every usable slot is taken.
  if (free_slot == list.slots.begin() + static_cast<long>(list.entries)) {
    report_error(kCmd, std::string("the store holds at most ") + std::to_string(list.entries - 1) +
                           (kind == WM_KIND_TEXT ? " text" : " image") +
                           " watermarks: delete one first (nxprint watermark delete NAME -P PRINTER)");
    return kExitBadInput;
  }
  // item is a copy, so marking it used does not touch the caller's value.
  item.Used = 1;
  *free_slot = item;
  // Writes every slot of this kind's list, including the ones it left unchanged.
  if (!WM_SaveWM(store.ini.c_str(), kind, list.span())) {
    report_error(kCmd, "cannot write the watermark store " + to_utf8(store.ini) +
                           ": check that its folder exists and can be written");
    return kExitFailure;
  }
  std::cout << "added " << (kind == WM_KIND_TEXT ? "text" : "image") << " watermark "
            << shown_text(to_utf8(item.szName)) << " to " << shown_text(to_utf8(printer)) << "\n";
  return kExitOk;
}

// Lengths count UTF-16 code units, so a character outside the Basic Multilingual Plane uses two of
// the 63; what names the second field in the message.
bool check_name_and_text(const std::u16string& name, const std::u16string& text, const char* what,
                         std::size_t text_max) {
  if (name.empty() || blank(name) || name.size() > 63 || !printable(name)) {
    report_error(kCmd, "a watermark name is 1 to 63 characters, not only blanks, without line ends");
    return false;
  }
  if (text.empty() || blank(text) || text.size() > text_max || !printable(text)) {
    report_error(kCmd, std::string("the ") + what + " is 1 to " + std::to_string(text_max) +
                           " characters, not only blanks, without line ends");
    return false;
  }
  return true;
}

// Every argument is checked before the store is opened, so bad input is reported without reading
// the printer's settings.
int run_add_text(const TextArgs& a) {
  std::u16string printer, name, text, face;
  if (!utf8_to_utf16(a.name, name) || !utf8_to_utf16(a.text, text) || !utf8_to_utf16(a.face, face)) {
    report_error(kCmd, "the name, text and font must be valid UTF-8");
    return kExitBadInput;
  }
  if (!check_name_and_text(name, text, "text", 259)) return kExitBadInput;
  const auto style = index_of(kStyles, a.style);
  if (!style) {
    report_error(kCmd, "--style " + a.style + ": one of " + choices(kStyles));
    return kExitBadInput;
  }
  // All bounds are inclusive: 288 points and 360 degrees pass.
  if (a.size < 1 || a.size > 288 || a.angle < 0 || a.angle > 360 || a.density < 20 || a.density > 100 ||
      face.empty() || face.size() > 31 || !printable(face)) {
    report_error(kCmd,
                 "--size is 1 to 288 points, --angle 0 to 360 degrees, --density 20 to 100 %, --font a "
                 "name of at most 31 characters");
    return kExitBadInput;
  }
  PrinterWatermarks store;
  if (const int rc = open_store(a.printer, printer, store); rc != kExitOk) return rc;
  // Starts from the default text item with the name set; the text and font lengths were checked
  // above.
  WMITEM item = WM_DefaultItem(WM_KIND_TEXT, name);
  (void)nx::copy_to_field(item.szString, text);
  (void)nx::copy_to_field(item.szFace, face);
  item.wResize = static_cast<WORD>(a.size);
  // For text items wPosition holds the style index.
  item.wPosition = static_cast<WORD>(*style);
  item.wAngleDegree = static_cast<WORD>(a.angle);
  item.wDensity = static_cast<WORD>(a.density);
  // 1 tiles the text, 0 centres it once, matching what describe and show print.
  item.wPlacement = a.tile ? 1 : 0;
  return add_item(printer, store, WM_KIND_TEXT, item);
}

// Stores the absolute path, so the item does not depend on the directory the command ran in.
int run_add_image(const ImageArgs& a) {
  std::u16string printer, name;
  if (!utf8_to_utf16(a.name, name)) {
    report_error(kCmd, "the name must be valid UTF-8");
    return kExitBadInput;
  }
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(a.file, ec);
  // Only that a regular file exists at the path is checked here.
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    report_error(kCmd,
                 "--file " + a.file + ": there is no such file (give a PNG, JPEG, GIF, BMP or TIFF image)");
    return kExitBadInput;
  }
  const std::u16string path = to_utf16(file.string());
  // The absolute path, not the argument given, must fit in 259 characters.
  if (!check_name_and_text(name, path, "image's full path", 259)) return kExitBadInput;
  const auto position = index_of(kPositions, a.position);
  const auto size = index_of(kSizes, a.size);
  const auto shade = index_of(kShades, a.shade);
  // One message lists the choices of all three options, whichever word failed.
  if (!position || !size || !shade) {
    report_error(kCmd, "--position is one of " + choices(kPositions) + "; --size one of " + choices(kSizes) +
                           "; --shade one of " + choices(kShades));
    return kExitBadInput;
  }
  PrinterWatermarks store;
  if (const int rc = open_store(a.printer, printer, store); rc != kExitOk) return rc;
  WMITEM item = WM_DefaultItem(WM_KIND_IMAGE, name);
  (void)nx::copy_to_field(item.szString, path);
  // The indices go into the fields that describe and run_show read back.
  item.wPosition = static_cast<WORD>(*position);
  item.wResize = static_cast<WORD>(*size);
  item.wDensity = static_cast<WORD>(*shade);
  return add_item(printer, store, WM_KIND_IMAGE, item);
}

// Unlike add_item, the name here matches exactly and case-sensitively; only the first match, text
// list first, is removed.
int run_delete(const std::string& printer_arg, const std::string& name) {
  std::u16string printer;
  PrinterWatermarks store;
  if (const int rc = open_store(printer_arg, printer, store); rc != kExitOk) return rc;
  const std::u16string wanted = to_utf16(name);
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    StoreList list(kind);
    load(list, printer, store);
    // Slot 0 is skipped, as in add_item's search for a free slot.
    for (std::size_t i = 1; i < list.entries; ++i) {
      if (!list.slots[i].Used || nx::u16view(list.slots[i].szName) != wanted) continue;
      // A cleared Used flag makes the slot free for the next add_item; the rest of the item is
      // still written to the store.
      list.slots[i].Used = 0;
      if (!WM_SaveWM(store.ini.c_str(), kind, list.span())) {
        report_error(kCmd, "cannot write the watermark store " + to_utf8(store.ini));
        return kExitFailure;
      }
      std::cout << "deleted watermark " << shown_text(name) << " of " << shown_text(to_utf8(printer)) << "\n";
      return kExitOk;
    }
  }
  report_error(kCmd, "the printer \"" + to_utf8(printer) + "\" has no watermark \"" + name +
                         "\": nxprint watermark list -P PRINTER shows its watermarks");
  return kExitBadInput;
}

}  // namespace

void add_watermark_commands(CLI::App& app, int& exit_code) {
  auto* wm = app.add_subcommand("watermark", "a printer's text and image watermarks");
  // Exactly one of the watermark subcommands must be given.
  wm->require_subcommand(1);

  // Each subcommand has its own shared state, kept alive by its callback's capture.
  auto list_printer = std::make_shared<std::string>();
  auto* list = wm->add_subcommand("list", "the printer's watermarks");
  list->add_option("-P,--printer", *list_printer, "the printer (default: the default printer)");
  list->callback([list_printer, &exit_code] { exit_code = run_list(*list_printer); });

  // first holds the printer, second the watermark name.
  auto show_args = std::make_shared<std::pair<std::string, std::string>>();
  auto* show = wm->add_subcommand("show", "one watermark's settings");
  show->add_option("NAME", show_args->second, "the watermark")->required();
  show->add_option("-P,--printer", show_args->first, "the printer (default: the default printer)");
  show->callback([show_args, &exit_code] { exit_code = run_show(show_args->first, show_args->second); });

  // Options not given keep the TextArgs defaults, which run_add_text then checks.
  auto t = std::make_shared<TextArgs>();
  auto* text = wm->add_subcommand("add-text", "add a text watermark");
  text->add_option("NAME", t->name, "its name (1-63 characters)")->required();
  text->add_option("--text", t->text, "the text printed (1-259 characters)")->required();
  text->add_option("-P,--printer", t->printer, "the printer (default: the default printer)");
  text->add_option("--size", t->size, "font size in points, 1-288 (default 72)");
  text->add_option("--angle", t->angle, "angle in degrees, 0-360 (default 45)");
  text->add_option("--density", t->density, "darkness in percent, 20-100 (default 60)");
  text->add_option("--font", t->face, "typeface (default Arial)");
  text->add_option("--style", t->style, "regular, bold, italic or bold-italic");
  text->add_flag("--tile", t->tile, "repeat the text over the page instead of centring it once");
  text->callback([t, &exit_code] { exit_code = run_add_text(*t); });

  // Options not given keep the ImageArgs default words, which run_add_image looks up.
  auto i = std::make_shared<ImageArgs>();
  auto* image = wm->add_subcommand("add-image",
                                   "add an image watermark (a logo from a PNG, JPEG, GIF, BMP or TIFF file)");
  image->add_option("NAME", i->name, "its name (1-63 characters)")->required();
  image->add_option("--file", i->file, "the image file")->required();
  image->add_option("-P,--printer", i->printer, "the printer (default: the default printer)");
  image->add_option("--position", i->position,
                    "where on the page: " + choices(kPositions) + " (default center)");
  image->add_option("--size", i->size,
                    "actual (the image's own size), tile (repeated over the page) or shrink (fit the page)");
  image->add_option("--shade", i->shade, choices(kShades) + " (default light)");
  image->callback([i, &exit_code] { exit_code = run_add_image(*i); });

  // first holds the printer, second the watermark name, as for show.
  auto del_args = std::make_shared<std::pair<std::string, std::string>>();
  auto* del = wm->add_subcommand("delete", "remove a watermark");
  del->add_option("NAME", del_args->second, "the watermark")->required();
  del->add_option("-P,--printer", del_args->first, "the printer (default: the default printer)");
  del->callback([del_args, &exit_code] { exit_code = run_delete(del_args->first, del_args->second); });
}

}  // namespace nx::cli
