/*
 * Builds a unix:path address for the user bus at the runtime folder's "bus", only when no session
 * bus address is set, percent-encoding each byte outside the plain set so any folder name gives a
 * valid address.
 */
#include "desktop/session_bus.h"

#include <cstdio>
#include <cstring>

namespace vimbra {

std::optional<std::string> user_bus_address(const char* bus_address, const char* runtime_dir) {
    if ((bus_address != nullptr && *bus_address != '\0') || runtime_dir == nullptr || *runtime_dir == '\0') {
        return std::nullopt;
    }
    // A D-Bus address value carries any byte but these as %XX.
    std::string address = "unix:path=";
    std::string path = std::string(runtime_dir) + "/bus";
    for (unsigned char c : path) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c != '\0' && std::strchr("-_/.*", c) != nullptr);
        if (plain) {
            address += char(c);
        } else {
            char escaped[4];
            // The '%', two lowercase hex digits and the terminator fill the four bytes exactly: a
            // space, 0x20, becomes %20.
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            address += escaped;
        }
    }
    return address;
}

}  // namespace vimbra
