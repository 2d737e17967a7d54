// statusmon: the status monitor program. Started with a command word it does one task and ends;
// started with "install" it stays resident and shows the printer's errors.
#include "nx/port-despool.h"
#include "nx/statusmon.h"

int main(int argc, char** argv) {
  // The preheat job is ended in this process, so this process sends it to the printer's port.
  nx::port::install_despooler();
  return SM_Main(argc, argv);
}
