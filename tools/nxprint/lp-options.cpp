// lp's options as settings record fields.
#include "lp-options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "nx/devmode.h"
#include "nx/paper-tables.h"
#include "nx/settings-record.h"

namespace nx::cli {
namespace {

// One entry of a lookup table: a word a user may type and the integer that goes into the settings
// record for it. Several words may share one value, as "tray-1" and "tray1" do.
struct Word {
  std::string_view word;
  int value;
};

// Lower-cases ASCII letters only, without consulting the locale; every other byte passes through
// unchanged, so the matching below behaves the same under any locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive equality: "A4" and "a4" match. Differing lengths return false before any
// character is compared.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Linear search; the first entry whose word matches wins. An empty word matches nothing, because
// no table entry is empty.
template <std::size_t N>
std::optional<int> lookup(const std::array<Word, N>& table, std::string_view word) {
  for (const Word& w : table)
    if (same(w.word, word)) return w.value;
  return std::nullopt;
}

// Accepts only a whole decimal int: "4x", " 4", "+4" and "" all give nullopt because from_chars
// must stop exactly at the end. A value too large for int fails with result_out_of_range and is
// refused the same way.
std::optional<int> whole_number(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// An empty text counts as true, so a flag given without a value ("-o booklet", whose value is the
// empty view) turns its feature on. Note that "-o collate=" is read the same way.
std::optional<bool> yes_no(std::string_view text) {
  if (text.empty() || same(text, "true") || same(text, "yes") || same(text, "on")) return true;
  if (same(text, "false") || same(text, "no") || same(text, "off")) return false;
  return std::nullopt;
}

// PWG media names of the papers in the paper table, besides the table's own names ("A4").
constexpr std::array<Word, 14> kPwgMedia{{
    {"iso_a3_297x420mm", 8},
    {"iso_a4_210x297mm", 9},
    {"iso_a5_148x210mm", 11},
    {"iso_a6_105x148mm", 70},
    {"jis_b4_257x364mm", 12},
    {"jis_b5_182x257mm", 13},
    {"jis_b6_128x182mm", 88},
    {"na_letter_8.5x11in", 1},
    {"na_legal_8.5x14in", 5},
    {"na_foolscap_8.5x13in", 41},
    {"na_ledger_11x17in", 3},
    {"na_invoice_5.5x8.5in", 6},
    {"na_executive_7.25x10.5in", 7},
    {"jpn_hagaki_100x148mm", 43},
}};

// Paper sources by their IPP keywords and the names the printer's tray table shows.
constexpr std::array<Word, 14> kSources{{
    {"auto", 7},
    {"auto-selection", 7},
    {"manual", 4},
    {"manual-tray", 4},
    {"main", 14},
    {"main-tray", 14},
    {"tray-1", 14},
    {"tray1", 14},
    {"tray-2", 257},
    {"tray2", 257},
    {"tray-3", 258},
    {"tray3", 258},
    {"tray-4", 259},
    {"tray4", 259},
}};

// Media types by their IPP keywords and the media table's names.
constexpr std::array<Word, 15> kMediaTypes{{
    {"any", 264},
    {"any-type", 264},
    {"plain", 257},
    {"stationery", 257},
    {"bond", 260},
    {"transparency", 262},
    {"thick", 258},
    {"heavy", 258},
    {"thin", 261},
    {"light", 261},
    {"laser", 263},
    {"cardstock", 259},
    {"envelope", 265},
    {"postcard", 277},
    {"post-card", 277},
}};

// Values are the devmode duplex constants, written straight into dmDuplex.
constexpr std::array<Word, 3> kSides{{
    {"one-sided", DMDUP_SIMPLEX},
    {"two-sided-long-edge", DMDUP_VERTICAL},
    {"two-sided-short-edge", DMDUP_HORIZONTAL},
}};

// The four cell orders the driver draws; lp's other four (bottom to top) it cannot.
constexpr std::array<Word, 4> kLayouts{{
    {"lrtb", 1},
    {"tblr", 2},
    {"rltb", 3},
    {"tbrl", 4},
}};

// "single-thick" draws the same border as "single"; the printer has no thicker one.
constexpr std::array<Word, 4> kBorders{{
    {"none", 0},
    {"single", 1},
    {"single-thick", 1},
    {"dashed", 2},
}};

// The enum is stored as int so this table can share Word and lookup; print-scaling casts it back.
// "auto" means shrink, the PageScaling default.
constexpr std::array<Word, 3> kScalings{{
    {"auto", static_cast<int>(PageScaling::shrink)},
    {"none", static_cast<int>(PageScaling::none)},
    {"fit", static_cast<int>(PageScaling::fit)},
}};

// Builds one "FIELD=VALUE" assignment, e.g. set("dmCopies", 3) gives "dmCopies=3".
std::string set(std::string_view field, long long value) {
  return std::string(field) + "=" + std::to_string(value);
}

// Always returns false, so a caller can write `return refuse(...)`. `known` is what the message
// offers as the valid values.
bool refuse(std::string& error, std::string_view name, std::string_view value, std::string_view known) {
  error = "-o " + std::string(name) + "=" + std::string(value) + " is not known; the values are " +
          std::string(known);
  return false;
}

// Option names match exactly and case-sensitively, unlike option values, which match in any case.
const LpOption* find_option(std::string_view name) {
  for (const LpOption& o : lp_options())
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

// Built once, on the first call; the string_views point at literals, so they stay valid for the
// whole program. Both translation and `nxprint options` read this same vector.
const std::vector<LpOption>& lp_options() {
  static const std::vector<LpOption> options{
      {"media",
       "A4, Letter, Legal, A5, ... or iso_a4_210x297mm, na_letter_8.5x11in, ...; with ,SOURCE or ,TYPE",
       "the paper (and, after commas, its source or type)", false},
      {"sides", "one-sided, two-sided-long-edge, two-sided-short-edge", "printing on both sides", false},
      {"number-up", "1, 2, 4, 6, 9, 16", "pages on each side of a sheet", false},
      {"number-up-layout", "lrtb, tblr, rltb, tbrl", "the order of the pages on a sheet", false},
      {"page-border", "none, single, single-thick, dashed", "a border round each page of a sheet", false},
      {"orientation-requested", "3 (portrait), 4 (landscape)", "the orientation of every page", false},
      {"landscape", "", "every page in landscape", true},
      {"collate", "true, false", "copies as whole sets of pages", true},
      {"outputorder", "normal, reverse", "the last page first", false},
      {"fit-to-page", "", "every page scaled to the printable area", true},
      {"print-scaling", "auto (shrink pages larger than the paper), none (actual size), fit",
       "how pages that do not match the paper are placed", false},
      {"print-quality", "3 (draft), 4 (normal), 5 (high: 1200 dpi)", "the resolution", false},
      {"printer-resolution", "600dpi, 1200dpi", "the resolution", false},
      {"media-source", "auto, manual, main, tray-1 ... tray-4", "where the paper comes from", false},
      {"media-type", "plain, bond, thick, thin, transparency, cardstock, envelope, postcard, laser, any",
       "the kind of paper", false},
      {"booklet", "", "a folded booklet (needs two-sided printing)", true},
      {"manual-duplex", "", "two-sided by hand: the stack is turned over between the passes", true},
      {"toner-save", "true, false", "lighter printing that saves toner", true},
      {"density", "1 (light) ... 7 (dark)", "print density", false},
      {"watermark", "a watermark's name", "a watermark on every page", false},
  };
  return options;
}

// Without '=', eq is npos and substr takes the whole word, so a bare known name such as "booklet"
// counts as an option. A bare unknown word, such as a file name, does not. "medai=A4" does count
// (its name is lower-case letters), so add_lp_option later rejects it instead of creating a file.
// "out.pdf=x" and "=x" do not count.
bool looks_like_lp_option(std::string_view word) {
  const std::size_t eq = word.find('=');
  const std::string_view name = word.substr(0, eq);
  if (find_option(name) != nullptr) return true;
  if (eq == std::string_view::npos || name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// Copies outside 1 to 999, including 0 and negatives, are refused without adding anything.
bool add_copies(int copies, LpChoices& choices, std::string& error) {
  if (copies < 1 || copies > 999) {
    error = "-n " + std::to_string(copies) + ": the number of copies is 1 to 999";
    return false;
  }
  choices.sets.push_back(set("dmCopies", copies));
  return true;
}

// `value` is empty both for "sides" and for "sides="; only the first is a missing '=', which
// matters for non-flag options below.
bool add_lp_option(std::string_view word, LpChoices& choices, std::string& error) {
  const std::size_t eq = word.find('=');
  const std::string_view name = word.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? std::string_view{} : word.substr(eq + 1);
  const LpOption* option = find_option(name);
  if (option == nullptr) {
    error = "-o " + std::string(word) +
            ": there is no such option (nxprint options lists them; --output FILE names an output file)";
    return false;
  }
  if (eq == std::string_view::npos && !option->flag) {
    error = "-o " + std::string(name) + " needs a value: -o " + std::string(name) + "=VALUE, VALUE one of " +
            std::string(option->values);
    return false;
  }
  auto& sets = choices.sets;

  if (name == "media") {
    // "A4", "A4,tray-2", "Letter,thick": a paper, a source and a type, in any order.
    std::string_view rest = value;
    // An empty media value, "media=", is refused before splitting.
    if (rest.empty()) return refuse(error, name, value, option->values);
    // Splits at commas and classifies each item on its own. For "Letter,thick", "Letter" is tried
    // as a paper name first, then as a PWG name, a source and a media type, in that order. A
    // trailing comma ends the loop cleanly; a leading or doubled comma yields an empty item, which
    // matches nothing and is refused.
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      // find_paper_by_name gives the row in the paper table, negative when there is none; the
      // record takes that row's code, not the row index.
      if (const int row = nx::find_paper_by_name(item); row >= 0) {
        sets.push_back("dmPaperSize=" + std::to_string(nx::kPaperKinds[static_cast<std::size_t>(row)].code));
      } else if (const auto pwg = lookup(kPwgMedia, item)) {
        sets.push_back(set("dmPaperSize", *pwg));
      } else if (const auto source = lookup(kSources, item)) {
        sets.push_back(set("dmDefaultSource", *source));
      } else if (const auto type = lookup(kMediaTypes, item)) {
        sets.push_back(set("dmMediaType", *type));
      } else {
        // Both option names are in lp_options(), so find_option cannot return null here.
        error = "-o media=" + std::string(value) + ": \"" + std::string(item) +
                "\" is neither a paper (A4, Letter, Legal, A5, ...), a source (" +
                std::string(find_option("media-source")->values) + ") nor a media type (" +
                std::string(find_option("media-type")->values) + ")";
        return false;
      }
    }
    return true;
  }
  if (name == "sides") {
    const auto v = lookup(kSides, value);
    if (!v) return refuse(error, name, value, option->values);
    sets.push_back(set("dmDuplex", *v));
    return true;
  }
  if (name == "number-up") {
    const auto n = whole_number(value);
    // Only the counts the driver lays out are accepted; "3" or "8" is refused even though it is a
    // number.
    if (!n || (*n != 1 && *n != 2 && *n != 4 && *n != 6 && *n != 9 && *n != 16))
      return refuse(error, name, value, option->values);
    sets.push_back(set("NUP", *n));
    return true;
  }
  if (name == "number-up-layout") {
    const auto v = lookup(kLayouts, value);
    if (!v)
      return refuse(error, name, value,
                    std::string(option->values) + " (the printer does not fill sheets from the bottom)");
    sets.push_back(set("NUPLayoutStyle", *v));
    return true;
  }
  if (name == "page-border") {
    const auto v = lookup(kBorders, value);
    if (!v)
      return refuse(error, name, value,
                    std::string(option->values) + " (the printer draws no double borders)");
    sets.push_back(set("NUPBorder", *v));
    return true;
  }
  if (name == "orientation-requested") {
    // Exact text only: "3" or "4"; "portrait" or "04" is refused.
    if (value == "3") {
      sets.push_back(set("dmOrientation", DMORIENT_PORTRAIT));
    } else if (value == "4") {
      sets.push_back(set("dmOrientation", DMORIENT_LANDSCAPE));
    } else {
      return refuse(error, name, value,
                    std::string(option->values) + " (the printer does not print pages upside down)");
    }
    return true;
  }
  if (name == "landscape") {
    sets.push_back(set("dmOrientation", DMORIENT_LANDSCAPE));
    return true;
  }
  // Both parse the same way; a bare flag (empty value) means 1.
  if (name == "collate" || name == "toner-save") {
    const auto on = yes_no(value);
    if (!on) return refuse(error, name, value, option->values);
    sets.push_back(set(name == "collate" ? "dmCollate" : "TonerSaving", *on ? 1 : 0));
    return true;
  }
  if (name == "outputorder") {
    // Compared case-sensitively, unlike the table lookups: "Reverse" is refused.
    if (value != "normal" && value != "reverse") return refuse(error, name, value, option->values);
    sets.push_back(set("ReverseOrder", value == "reverse" ? 1 : 0));
    return true;
  }
  // Sets the host's page placement, not a record field. "false" returns to shrink, the default,
  // not to none. A later print-scaling replaces it, since scaling holds only the last choice.
  if (name == "fit-to-page") {
    const auto on = yes_no(value);
    if (!on) return refuse(error, name, value, "true, false");
    choices.scaling = *on ? PageScaling::fit : PageScaling::shrink;
    return true;
  }
  if (name == "print-scaling") {
    const auto v = lookup(kScalings, value);
    if (!v) return refuse(error, name, value, option->values);
    choices.scaling = static_cast<PageScaling>(*v);
    return true;
  }
  // Both options reduce to a dpi: print-quality 3 and 4 give 600, 5 gives 1200. The same number
  // goes into dmPrintQuality and dmYResolution, so the two fields never disagree.
  if (name == "print-quality" || name == "printer-resolution") {
    int dpi = 0;
    if (name == "print-quality") {
      dpi = value == "3" || value == "4" ? 600 : value == "5" ? 1200 : 0;
    } else {
      dpi = same(value, "600dpi") ? 600 : same(value, "1200dpi") ? 1200 : 0;
    }
    if (dpi == 0) return refuse(error, name, value, option->values);
    sets.push_back(set("dmPrintQuality", dpi));
    sets.push_back(set("dmYResolution", dpi));
    return true;
  }
  if (name == "media-source") {
    const auto v = lookup(kSources, value);
    if (!v) return refuse(error, name, value, option->values);
    sets.push_back(set("dmDefaultSource", *v));
    return true;
  }
  if (name == "media-type") {
    const auto v = lookup(kMediaTypes, value);
    if (!v) return refuse(error, name, value, option->values);
    sets.push_back(set("dmMediaType", *v));
    return true;
  }
  if (name == "booklet" || name == "manual-duplex") {
    const auto on = yes_no(value);
    if (!on) return refuse(error, name, value, "true, false");
    // Turning either option off clears DuplexEx only; any dmDuplex already chosen stays.
    if (!*on) {
      sets.push_back(set("DuplexEx", 0));
      return true;
    }
    // Both are kinds of two-sided printing; long-edge unless -o sides says otherwise (a later
    // sides=one-sided then turns them off, as it would on a printer's panel).
    sets.push_back(set("DuplexEx", name == "booklet" ? DMDUP_DUPLEX_WITH_BOOKLET : DMDUP_MANUAL));
    // Looks only at assignments added before this one. With "-o sides=two-sided-short-edge -o
    // booklet" the short edge is kept and no long-edge assignment is added.
    const bool sides_given = std::any_of(sets.begin(), sets.end() - 1,
                                         [](const std::string& s) { return s.starts_with("dmDuplex="); });
    if (!sides_given) sets.push_back(set("dmDuplex", DMDUP_VERTICAL));
    return true;
  }
  if (name == "density") {
    const auto n = whole_number(value);
    // Range 1 to 7 inclusive; 0 and 8 are refused, as is anything that is not a whole number.
    if (!n || *n < 1 || *n > 7) return refuse(error, name, value, option->values);
    sets.push_back(set("Density", *n));
    return true;
  }
  // Listed so that `nxprint options` shows it, but every value returns false with this message.
  if (name == "watermark") {
    error =
        "-o watermark=" + std::string(value) + ": watermarks are not available in this version of nxprint";
    return false;
  }
  // Each name in lp_options() has a branch above, so this is reached only if an option is added to
  // the table without adding its branch here.
  error = "-o " + std::string(name) + " is listed but not handled";
  return false;
}

}  // namespace nx::cli
