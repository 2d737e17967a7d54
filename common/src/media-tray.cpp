// Lookups on the fixed tray and media tables.
#include "nx/paper-tables.h"

int LocatePaperTray(int binCode) {
  for (std::size_t i = 0; i < nx::kTrayKinds.size(); ++i) {
    if (nx::kTrayKinds[i].code == binCode) return static_cast<int>(i);
  }
  return 0;
}

int LocateMediaType(int mediaCode) {
  for (std::size_t i = 0; i < nx::kMediaKinds.size(); ++i) {
    if (nx::kMediaKinds[i].code == mediaCode) return static_cast<int>(i);
  }
  return 0;
}
