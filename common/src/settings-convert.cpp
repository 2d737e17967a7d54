// Copying between settings records of different versions, and the merge of an outside record.
#include <algorithm>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/settings.h"

namespace {

// Reads a little-endian 32-bit value from any address.
DWORD read_u32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

bool is_private_signature(DWORD sig) {
  return sig == PRIVDATA_SIGNATURE || sig == PRIVDATA_SIGNATURE_UNKNOWN;
}

}  // namespace

namespace nx {

WORD devmode_version(const DEVMODEW& dm) {
  switch (dm.dmSize) {
    case DM_SIZE_0x320:
      return 0x320;
    case DM_SIZE_0x400:
      return 0x400;
    case DM_SIZE_0x401:
      return 0x401;
    default:
      return dm.dmSpecVersion;
  }
}

BOOL merge_outside_record(ENVIRONMENT* pdmDst, std::span<const BYTE> record) {
  DbgScope scope("merge_outside_record");
  if (record.size() < offsetof(DEVMODEW, dmFields)) {
    Dbg_LogError("merge_outside_record",
                 "the settings record has %zu bytes, too few to hold its own size fields (%zu): it is "
                 "damaged and is ignored",
                 record.size(), offsetof(DEVMODEW, dmFields));
    return FALSE;
  }
  const auto* src = reinterpret_cast<const DEVMODEW*>(record.data());
  const std::size_t claimed = static_cast<std::size_t>(src->dmSize) + src->dmDriverExtra;
  if (claimed > record.size()) {
    Dbg_LogError("merge_outside_record",
                 "the settings record claims %zu bytes (dmSize %d + dmDriverExtra %d) but only %zu arrived: "
                 "it is cut short and is ignored",
                 claimed, src->dmSize, src->dmDriverExtra, record.size());
    return FALSE;
  }
  return ValidateSetDevMode(pdmDst, src);
}

}  // namespace nx

LONG ConvertDevmode(const DEVMODEW* pdmIn, DEVMODEW* pdmOut) {
  DbgScope scope("ConvertDevmode");
  if (pdmIn == nullptr || pdmOut == nullptr) {
    Dbg_LogError("ConvertDevmode", "pdmIn or pdmOut is NULL");
    return -1;
  }
  const WORD inVersion = nx::devmode_version(*pdmIn);
  const WORD outVersion = nx::devmode_version(*pdmOut);
  if (inVersion == 0 || outVersion == 0) {
    Dbg_LogError("ConvertDevmode", "MyCheckDevmodeVersion fail");
    return -1;
  }
  const WORD outDriverVersion = pdmOut->dmDriverVersion;
  const WORD outSize = pdmOut->dmSize;
  const WORD outDriverExtra = pdmOut->dmDriverExtra;
  const WORD inSize = pdmIn->dmSize;
  const WORD inDriverExtra = pdmIn->dmDriverExtra;

  // memmove: the caller may convert a record onto itself.
  const std::size_t publicBytes = std::min(inSize, outSize);
  std::memmove(static_cast<void*>(pdmOut), static_cast<const void*>(pdmIn), publicBytes);
  pdmOut->dmSpecVersion = outVersion;
  pdmOut->dmDriverVersion = outDriverVersion;
  pdmOut->dmSize = outSize;
  pdmOut->dmDriverExtra = outDriverExtra;

  const std::size_t privateBytes = std::min(inDriverExtra, outDriverExtra);
  std::memmove(reinterpret_cast<BYTE*>(pdmOut) + outSize, reinterpret_cast<const BYTE*>(pdmIn) + inSize,
               privateBytes);

  Dbg_Log("ConvertDevmode", "pdmIn->dmPaperSize = %d",
          inSize > offsetof(DEVMODEW, dmPaperSize) ? pdmIn->dmPaperSize : 0);
  Dbg_Log("ConvertDevmode", "pdmIn->dmDriverExtra = %d", inDriverExtra);
  Dbg_Log("ConvertDevmode", "dmDriverExtra = %d", outDriverExtra);
  return static_cast<LONG>(publicBytes + privateBytes);
}

BOOL ValidateSetDevMode(ENVIRONMENT* pdmDst, const DEVMODEW* pdmSrc) {
  DbgScope scope("ValidateSetDevMode");
  if (pdmSrc == nullptr) {
    // No outside record: the destination's values stand, which is what the caller asked for.
    Dbg_LogError("ValidateSetDevMode", "src buffer null");
    return TRUE;
  }
  if (pdmDst == nullptr) {
    // Reporting success here would let a caller believe a record exists and was merged.
    Dbg_LogError("ValidateSetDevMode", "dst buffer null");
    return FALSE;
  }
  ENVIRONMENT work;
  std::memcpy(static_cast<void*>(&work), static_cast<const void*>(pdmDst), sizeof work);
  if (ConvertDevmode(pdmSrc, &work.dm) <= 0) {
    Dbg_LogError("ValidateSetDevMode", "ConvertDevmode Fail");
    return FALSE;
  }
  ValidateSetDM(&pdmDst->dm, &work.dm);

  // The private part of an outside record starts right after its public part, at byte dmSize,
  // which is 220 only for the newest layout. Looking for the signature at a fixed byte 220 would
  // read the middle of the private part of a 188- or 212-byte record (and up to 32 bytes past its
  // end), so the signature is checked where the record puts it, and the private part taken from
  // the work record, into which ConvertDevmode has already copied it from there.
  const BYTE* srcPrivate = reinterpret_cast<const BYTE*>(pdmSrc) + pdmSrc->dmSize;
  if (pdmSrc->dmDriverExtra == ENVIRONMENT_DRIVER_EXTRA && work.dm.dmSize == ENVIRONMENT_DM_SIZE &&
      work.dm.dmDriverExtra == ENVIRONMENT_DRIVER_EXTRA && is_private_signature(read_u32(srcPrivate))) {
    ValidateSetPDM(&pdmDst->pdm, &work.pdm);
  }

  PRIVDEVMODE& noxpdm = pdmDst->pdm;
  switch (pdmDst->dm.dmDuplex) {
    case DMDUP_VERTICAL:
      noxpdm.DuplexEnable = 1;
      Dbg_Log("ValidateSetDevMode", "DMDUP_VERTICAL");
      break;
    case DMDUP_HORIZONTAL:
      noxpdm.DuplexEnable = 1;
      Dbg_Log("ValidateSetDevMode", "DMDUP_HORIZONTAL");
      break;
    case DMDUP_SIMPLEX:
      noxpdm.DuplexEnable = 0;
      break;
    default:
      break;
  }
  if (noxpdm.DuplexEnable == 0) pdmDst->dm.dmDuplex = DMDUP_SIMPLEX;
  Dbg_Log("ValidateSetDevMode", "dmFields = %08x", pdmDst->dm.dmFields);
  Dbg_Log("ValidateSetDevMode", "rc = %d", TRUE);
  return TRUE;
}
