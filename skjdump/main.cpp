// skjdump Dictionary_file Text_file: writes a single-kanji dictionary back as source text.
#include "programs/tools.h"

int main(int argc, char** argv) { return roq::dumper_main(roq::SKJDUMP, argc, argv); }
