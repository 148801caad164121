// The program's entry: the default assembly, run until the process ends.
#include "main/program.h"

int main(int argc, char** argv) { return tovek::programMain(argc, argv, tovek::defaultAssembly()); }
