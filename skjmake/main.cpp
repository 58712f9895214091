// skjmake Text_file Dictionary_file: builds a single-kanji dictionary from a source text.
#include "programs/tools.h"

int main(int argc, char** argv) { return roq::builder_main(roq::SKJMAKE, argc, argv); }
