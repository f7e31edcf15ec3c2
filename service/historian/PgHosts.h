#pragma once
// Which database servers count as this machine's own: a connection to any other is checked with
// TLS and the server's certificate unless its connection string asks for something else.

#include <string_view>

namespace lw {

// `hosts`: libpq's "host" (or "hostaddr") value, a comma-separated list; empty: the default,
// the local socket. True when every entry is a socket folder, "localhost" or a loopback
// address.
bool isLocalPgHost(std::string_view hosts);

} // namespace lw
