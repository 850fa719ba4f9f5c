// What a failed connection to the NATS server says to a person: which of the
// settings, the TLS handshake, the login or the network failed, with every
// secret of the settings left out.
#pragma once

#include <nats/nats.h>

#include <string>

#include "ksn_settings.h"

namespace ksn {

enum class ConnectFailure {
  kBadSettings,   // a malformed URL, a missing or unreadable file
  kTls,           // the handshake, or a certificate on either side
  kLoginRefused,  // token, user and password, or credentials refused
  kNoServer,      // nothing answered at any address
  kOther,
};

struct ConnectError {
  ConnectFailure kind = ConnectFailure::kOther;
  std::string text;  // one line, safe to print
};

// "nats://user:pw@host" -> "nats://user:***@host"; "nats://token@host" -> "nats://***@host".
std::string RedactUrl(const std::string& url);
// The servers of the settings, redacted, separated by ", ".
std::string ServerListText(const KsnSettings& settings);

// What can be told without the network: each URL readable, each named file
// readable, a client certificate with its key. False with `error` set.
bool CheckConnectSettings(const KsnSettings& settings, ConnectError* error);

// After natsConnection_Connect returned `status`, on the same thread (cnats
// keeps the detail of its last error per thread).
ConnectError DescribeConnectFailure(const KsnSettings& settings, natsStatus status);

}  // namespace ksn
