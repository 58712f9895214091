// dicdump Dictionary_file Text_file: writes a main dictionary back as source text.
#include "programs/tools.h"

int main(int argc, char** argv) { return roq::dumper_main(roq::DICDUMP, argc, argv); }
