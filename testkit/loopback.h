// Connections to a server on this machine's loopback address, for the tests and the benchmark
// of roqdic serve.
#pragma once

namespace roq::testkit {

// A connection to 127.0.0.1:port with TCP_NODELAY set, and a receive buffer of about
// `receive_buffer` bytes unless 0; -1 when it cannot be made.
[[nodiscard]] int connect_loopback(int port, int receive_buffer = 0);

}  // namespace roq::testkit
