// How the library's own code carries a fault up to the procedure that reports it.
//
// Deep inside a pass (a byte reader at the end of its file, a writer whose disk is full) a fault
// is thrown as a Fault, and an allocation that fails throws std::bad_alloc. Every procedure of
// the library catches both and returns a Status: no exception leaves the library.
#pragma once

#include <new>
#include <stdexcept>

#include "roq/status.h"

namespace roq {

struct Fault {
  Status status;
};

[[noreturn]] inline void fail(const Status& status) { throw Fault{status}; }

// Runs `pass` and returns what stopped it: the status of a Fault, Status::Code::out_of_memory for
// an allocation that failed (or a container asked for more than it can hold), ok when it ran to
// its end. Every procedure of the library runs its work this way.
template <class Pass>
[[nodiscard]] Status run_guarded(Pass&& pass) noexcept {
  try {
    pass();
  } catch (const Fault& fault) {
    return fault.status;
  } catch (const std::bad_alloc&) {
    return Status::error(Status::Code::out_of_memory);
  } catch (const std::length_error&) {
    return Status::error(Status::Code::out_of_memory);
  }
  return Status();
}

}  // namespace roq
