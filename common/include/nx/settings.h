// Operations on the job settings record: fill with the driver's defaults, merge a record that came
// from outside (an application, the spooler, a stored default) keeping only valid values, and copy
// between records of different sizes and versions.
//
// Every record the drivers use passes through here: the render driver runs default-then-merge for
// each device context, the user-interface driver for its property sheets and its conversion entry.
#pragma once

#include <cstddef>
#include <span>

#include "nx/settings-record.h"
#include "nx/wintypes.h"

// Fills all 1301 bytes with the driver's defaults for `printerName` (may be null; cut to 31
// characters). `bMetric` (from IsMetricCountry) chooses A4 over Letter. Returns 1; 0 only when
// `pdm` is null.
BOOL SetDefaultDevMode(ENVIRONMENT* pdm, LPCWSTR printerName, BOOL bMetric);

// Merges `pdmSrc` into `pdmDst` field by field. The source must hold dmSize + dmDriverExtra
// readable bytes (the platform's contract for device modes; nx::merge_outside_record checks it
// for a buffer of known length). Returns 1 when merged or when there is no source (the
// destination keeps its values); 0 when the source's public part is not recognised or there is
// no destination, leaving the destination unchanged.
BOOL ValidateSetDevMode(ENVIRONMENT* pdmDst, const DEVMODEW* pdmSrc);

// Merges the public part of the work record `pdmWork` into `pdmDst`.
void ValidateSetDM(DEVMODEW* pdmDst, const DEVMODEW* pdmWork);

// Merges the private part `pdmSrc` into `pdmDst`, each field by its own acceptance rule.
void ValidateSetPDM(PRIVDEVMODE* pdmDst, const PRIVDEVMODE* pdmSrc);

// Copies `pdmIn` into `pdmOut` as far as both records reach, keeping the destination's version,
// driver version, size and private size. Both must hold dmSize + dmDriverExtra bytes. Returns the
// bytes copied (public plus private) or -1 when a record is missing or has no known version.
LONG ConvertDevmode(const DEVMODEW* pdmIn, DEVMODEW* pdmOut);

namespace nx {

// ValidateSetDevMode for an outside record held in a buffer of known length (a file, a
// conversion request): refuses, with a logged reason, a buffer too short for the record's own
// size fields or for the dmSize + dmDriverExtra bytes it claims, instead of reading past it.
[[nodiscard]] BOOL merge_outside_record(ENVIRONMENT* pdmDst, std::span<const BYTE> record);

// Version of a public part as the conversion sees it: from dmSize 188/212/220, else dmSpecVersion.
[[nodiscard]] WORD devmode_version(const DEVMODEW& dm);

}  // namespace nx
