// The tone curve of the job's Density, applied to the halftone thresholds.
#include <cmath>

#include "nx/dbglog.h"
#include "nx/halftone.h"

void MISC_CreateGammaTable(BYTE table[256], int density) {
  DbgScope scope("MISC_CreateGammaTable");
  static constexpr float kDensityGamma[7] = {0.4f, 0.6f, 1.0f, 1.35f, 2.0f, 2.35f, 3.5f};
  // A Density outside 1..7 cannot come from a checked settings record; the neutral curve is the
  // safe answer if one does.
  const float gamma = density >= 1 && density <= 7 ? kDensityGamma[density - 1] : 1.0f;
  Dbg_Log("MISC_CreateGammaTable", "driver brightness = %d", 255);
  Dbg_Log("MISC_CreateGammaTable", "driver density = %d", density);
  Dbg_Log("MISC_CreateGammaTable", "driver gamma = %f", static_cast<double>(gamma));
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<BYTE>(std::pow(static_cast<float>(i) / 255.0f, gamma) * 255.0f + 0.5f);
  }
  Dbg_Log("MISC_CreateGammaTable", "gamma[0] = %d, gamma[64] = %d, gamma[128] = %d", table[0], table[64],
          table[128]);
}
