/*
 * Checks Mode and Candidate as plain values: the factories set the expected fields, equality takes
 * kind and flag into account, and copies are independent.
 */
#include <gtest/gtest.h>

#include "backend/backend.hpp"

namespace qx::backend {
namespace {

TEST(BackendMode, KindsCarryTheirOwnFieldOnly) {
    EXPECT_EQ(Mode::mtp(2), (Mode{Mode::Kind::Mtp, 2, false}));
    EXPECT_EQ(Mode::ptp(0), (Mode{Mode::Kind::Ptp, 0, false}));
    EXPECT_EQ(Mode::charging_only(true), (Mode{Mode::Kind::ChargingOnly, 0, true}));
    EXPECT_NE(Mode::mtp(1), Mode::ptp(1));
    EXPECT_NE(Mode::charging_only(true), Mode::charging_only(false));
}

TEST(BackendCandidate, CopiesAreEqualAndIndependent) {
    Candidate a{"usb-01100000-18d1-4ee1",
                "Google",
                "Pixel 7",
                "ABC",
                0x18D1,
                0x4EE1,
                Mode::mtp(0),
                error::Owner{512, "ptpcamerad", "Photos", "Quit Photos.", std::nullopt, {"Photos"}}};
    Candidate b = a;
    EXPECT_EQ(a, b);
    // Changes only the copy: the original must keep its single "Photos" entry, which a shared
    // owner would lose.
    b.owner->apps.clear();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.owner->apps.size(), 1u);
}

} // namespace
} // namespace qx::backend
