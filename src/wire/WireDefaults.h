#pragma once

// Values that the client and the tracking server must agree on. Each is only the default
// of a setting: a deployment can override it on both sides (client: the [Deployment]
// section of the settings file; server: its command-line options).

namespace WireDefaults {

// Key of the "MyXOR" transport filter: 36 upper-case letters and digits.
inline constexpr char TransportKey[] = "SWS743HBWNUHDADGNW6CREIA90EVHOHAM0N8";
inline constexpr char TransportFilterId[] = "MyXOR";

// Salt prepended to the password before hashing; the server stores the same digest.
inline constexpr char PasswordSalt[] = "CONF\\Mirtu4.kbx";

// Service account of the callback channel and of the connection test login.
inline constexpr char ServiceUser[] = "vilo";
inline constexpr char ServicePassword[] = "pm4t";

inline constexpr char CallbackChannel[] = "vilomonitor";

inline constexpr int DefaultServerPort = 3678;

// Length of a project identifier (barcode) when the server's code configuration names none:
// the all-zero barcode that closes an allocation is this long, and so are the identifiers
// the server makes.
inline constexpr int ProjectIdLength = 6;

} // namespace WireDefaults
