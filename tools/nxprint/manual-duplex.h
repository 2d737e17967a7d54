// Manual duplex on the command line: the hand-over between the two passes.
//
// The render driver writes both passes of a manual-duplex job into one spooler job, as two PJL
// jobs, and sets the printer data value "ManulDuplex" to 1 between them; it does not wait. The
// spooler sends a job to the printer only once it has ended, so the one place where the user can
// turn the printed stack over between the passes is the despool: nxprint sends the first pass,
// tells the user to turn the stack over, waits, then sends the second pass. While it waits the
// job is paused and "ManulDuplex" stays 1; the turn is confirmed by resuming the job (the Enter key
// on the printing terminal, or `nxprint continue JOB` from anywhere else), and "ManulDuplex" is
// then set back to 0.
//
// Chosen against the alternatives: prompting while the driver is still rendering would ask for a
// turn before anything is printed, and a prompt after the whole job would be too late. A job that
// goes to a file (print -o, or a file port that is a regular file) or to NUL: holds both passes
// and is written at once: nobody turns a stack there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "nx/spool-admin.h"
#include "nx/wintypes.h"

namespace nx::cli {

enum class TurnWait {
  Ask,     // on a terminal: a prompt and the Enter key; otherwise wait for `nxprint continue`
  NoWait,  // --manual-duplex-continue: the second pass follows at once (the printer holds it)
};

// Wraps `inner` (the despooler that really sends a job) so that manual-duplex jobs are sent in two
// parts with the hand-over between them. `asked` says that the job settings ask for manual duplex
// (a job whose "ManulDuplex" reads 1 at despool time is split as well).
void install_two_pass_despooler(nx::spool::Despooler inner, TurnWait wait, bool asked);

// Whether the despool of this process's job failed because the job was deleted (a cancel from
// another process or an interrupt while it was sent or while it waited for the turn).
bool deleted_while_sent();
// Time this process spent waiting for the user to turn a stack (not printing time).
double seconds_waited_for_turn();

// Whether the render driver prints this printer's jobs two-sided by hand: printers of a class
// whose driver class word has bit 0x2 (XL, PS), or with bidirectional support on a USB port.
// Elsewhere it would print the job one-sided without a word, so `print` refuses it first.
bool printer_turns_by_hand(HANDLE printer, const nx::spool::PrinterDefinition& definition);

// Where the second PJL job of a job stream starts; nullopt when the stream holds fewer than two
// jobs or cannot be framed up to the second one.
std::optional<std::uint64_t> second_pass_offset(const std::filesystem::path& stream);

// The status bits of a job (JOB_STATUS_*); false when the job is gone.
bool job_status(HANDLE printer, DWORD job_id, DWORD& status);

// "ManulDuplex" of an open printer; 0 when it is missing or unreadable.
DWORD read_turn_flag(HANDLE printer);
// Sets "ManulDuplex"; false when the spooler refuses.
bool write_turn_flag(HANDLE printer, DWORD value);

}  // namespace nx::cli
