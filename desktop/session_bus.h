#pragma once
// Which session bus the player's accessibility support looks for.

#include <optional>
#include <string>

namespace vimbra {

// Qt's accessibility bridge asks for the session bus as the window shows.
// When the environment names none, libdbus looks for the user bus in the
// runtime folder and, failing that, autolaunches a bus: it starts a
// dbus-launch process, at every start, which is slow, and a bus started so
// holds no screen reader anyway. This is the user bus's address, to be set as
// the session bus's when `bus_address` (DBUS_SESSION_BUS_ADDRESS) is unset
// or empty and `runtime_dir` (XDG_RUNTIME_DIR) is set: libdbus then looks for
// it alone. Nothing otherwise, and libdbus is left to do as it does.
std::optional<std::string> user_bus_address(const char* bus_address, const char* runtime_dir);

}  // namespace vimbra
