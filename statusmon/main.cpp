// statusmon: the status monitor program. Started with a command word it does one task and ends;
// started with "install" it stays resident and shows the printer's errors.
#include "nx/statusmon.h"

int main(int argc, char** argv) {
  return SM_Main(argc, argv);
}
