// The functions that belong to no handle, and the memory rules.
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qx.h"

namespace {


TEST(Library, Versions) {
    EXPECT_EQ(qx_abi_version(), 1);
    const char* v = qx_version();
    EXPECT_STREQ(v, "1.1.0");
    EXPECT_EQ(qx_version(), v);
}

TEST(Library, FreeingNothingDoesNothing) {
    qx_string_free(nullptr);
    qx_bytes_free(nullptr, 10);
    // A buffer with length 0 is not released: freeing it ourselves afterwards
    // must not be a double free.
    auto* mine = static_cast<uint8_t*>(std::malloc(4));
    qx_bytes_free(mine, 0);
    std::free(mine);
}

TEST(Library, PhoneVendors) {
    struct Case {
        uint16_t vendor;
        bool phone;
    };
    const Case cases[] = {{0x18D1, true}, {0x04E8, true}, {0x0000, false}, {0x1D6B, false}};
    for (const auto& c : cases) EXPECT_EQ(qx_is_phone_vendor(c.vendor), c.phone) << c.vendor;
}

}  // namespace
