// The options of lp and lpr that people type without thinking (`-n 2`, `-o media=A4`,
// `-o sides=two-sided-long-edge`, `-o number-up=4`, ...), each turned into fields of the job
// settings record, plus the placement of document pages on the paper, which the host decides.
//
// One table lists every option with its values and what it does; `nxprint print` translates with
// it and `nxprint options` shows it, so the two cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nx::cli {

// How a document page that does not match the paper is placed on it.
enum class PageScaling {
  shrink,  // pages larger than the printable area are shrunk to it, others keep their size
  none,    // actual size: a page larger than the paper is cut
  fit,     // every page is scaled up or down to the printable area
};

struct LpOption {
  std::string_view name;    // as lp spells it ("media", "sides", ...)
  std::string_view values;  // the values, for people ("one-sided, two-sided-long-edge, ...")
  std::string_view what;    // what it does, in a few words
  bool flag;                // may be given without a value ("-o booklet")
};

// Every option `print -o` knows, in the order `nxprint options` lists them.
const std::vector<LpOption>& lp_options();

// What the lp options of one command amount to: settings record assignments ("FIELD=VALUE", in
// the order given, before the user's own --set assignments so that those win) and host choices.
struct LpChoices {
  std::vector<std::string> sets;
  std::optional<PageScaling> scaling;
};

// Whether a word given to -o is meant as an option rather than an output file name: a known
// option name, alone or with "=VALUE", or anything of the form "name=value" whose name is a
// plain lower-case word (a misspelt option must not become a file of that name).
bool looks_like_lp_option(std::string_view word);

// Adds one -o word to `choices`. False with `error` for an unknown option or value, naming the
// values that are known.
[[nodiscard]] bool add_lp_option(std::string_view word, LpChoices& choices, std::string& error);

// `-n COPIES`.
[[nodiscard]] bool add_copies(int copies, LpChoices& choices, std::string& error);

}  // namespace nx::cli
