// dicmake Text_file Dictionary_file: builds a main dictionary from a source text.
#include "programs/tools.h"

int main(int argc, char** argv) { return roq::builder_main(roq::DICMAKE, argc, argv); }
