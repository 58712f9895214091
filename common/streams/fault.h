// How the library's own code carries a fault up to the procedure that reports it.
//
// Deep inside a pass (a byte reader at the end of its file, a writer whose disk is full) a fault
// is thrown as a Fault. Every procedure of the library catches it and returns its Status: no
// Fault leaves the library.
#pragma once

#include "roq/status.h"

namespace roq {

struct Fault {
  Status status;
};

[[noreturn]] inline void fail(const Status& status) { throw Fault{status}; }

}  // namespace roq
