#include "desktop/session_bus.h"

#include <gtest/gtest.h>

namespace vimbra {
namespace {

TEST(UserBusAddress, OnlyWhenNoBusIsNamedAndThereIsARuntimeFolder) {
    struct Case {
        const char* bus_address;
        const char* runtime_dir;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {nullptr, "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {"", "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {"unix:path=/run/user/1000/bus", "/run/user/1000", std::nullopt},
        {"unix:abstract=/tmp/dbus-x", "/run/user/1000", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        // What D-Bus reads as part of the address (, ; = and the like) and
        // every other byte outside its plain set are escaped.
        {nullptr, "/tmp/a b,c;d=e:f%\xc3\xa9", "unix:path=/tmp/a%20b%2cc%3bd%3de%3af%25%c3%a9/bus"},
        {nullptr, "/tmp/x-y_z.1*\\", "unix:path=/tmp/x-y_z.1*%5c/bus"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_bus_address(c.bus_address, c.runtime_dir), c.address)
            << (c.bus_address ? c.bus_address : "(unset)") << " " << (c.runtime_dir ? c.runtime_dir : "(unset)");
    }
}

}  // namespace
}  // namespace vimbra
