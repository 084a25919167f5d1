// The byte comparison of a phone file with its copy on the computer, which a
// backup or an import makes before it takes a copy for the phone's file.
#include <gtest/gtest.h>

#include "compare/same_bytes.hpp"
#include "download_support_test.hpp"

namespace qx::testing {
namespace {

namespace op = ptp::codes::op;
using error::Error;

// A phone gone or silent, or a read cancelled under it, ends the caller's run
// with that error; a read the phone refuses (a locked phone's refusal too)
// leaves the question open; a phone that answers tells whether the bytes are
// the same.
TEST(PhoneHoldsCopy, APhoneThatCanNoLongerAnswerEndsTheComparison) {
    enum class Fault { None, Refused, Locked, Gone, Silent, Cancelled };
    const struct {
        const char* label;
        Fault fault;
        std::optional<Error::Variant> ends; // the error the comparison ends with
        std::optional<bool> same;           // else its answer
    } cases[] = {
        {"the phone answers", Fault::None, std::nullopt, true},
        {"a read refused", Fault::Refused, std::nullopt, std::nullopt},
        {"locked", Fault::Locked, std::nullopt, std::nullopt},
        {"unplugged", Fault::Gone, Error::Variant::Disconnected, std::nullopt},
        {"silent", Fault::Silent, Error::Variant::Timeout, std::nullopt},
        {"the read cancelled", Fault::Cancelled, Error::Variant::Cancelled, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PhoneFixture f;
        const Bytes content = mock::sample_bytes(3, 5000);
        f.add("/DCIM/a.jpg", content);
        auto& d = f.open();
        const device::Entry entry = f.entry("/DCIM/a.jpg");
        TempDir dir;
        write_local(dir / "a.jpg", content);
        f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code != op::GET_PARTIAL_OBJECT_64 && cmd.code != op::GET_PARTIAL_OBJECT) return std::nullopt;
            switch (c.fault) {
            case Fault::None: return std::nullopt;
            case Fault::Refused: return Answer{std::nullopt, 0x2002, {}};
            case Fault::Locked: f.phone.set_locked(true); return Answer{std::nullopt, 0x200F, {}};
            case Fault::Gone: f.phone.disconnect(); return std::nullopt;
            case Fault::Silent: f.phone.lock()->silent = true; return std::nullopt;
            case Fault::Cancelled: return Answer{std::nullopt, 0x201F, {}};
            }
            return std::nullopt;
        };
        auto same = compare::phone_holds_copy(d, entry, dir / "a.jpg", transfer::Control());
        if (c.ends) {
            ASSERT_FALSE(same) << "answered " << (same->has_value() ? (**same ? "same" : "different") : "open");
            EXPECT_TRUE(same.error().is(*c.ends)) << same.error().message();
        } else {
            ASSERT_TRUE(same) << same.error().message();
            EXPECT_EQ(*same, c.same);
        }
    }
}

} // namespace
} // namespace qx::testing
