/*
 * Checks that the log sink clamps a signed level into 1 to 4 and drops a message holding a NUL
 * without losing the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log_sink.hpp"

namespace qx::capi {
namespace {

struct Lines {
    std::vector<std::pair<uint8_t, std::string>> got;
    static void callback(void* context, uint8_t level, const char* message) {
        static_cast<Lines*>(context)->got.emplace_back(level, message);
    }
};

TEST(CapiLogSink, LevelsAreClampedAsSignedNumbers) {
    // Read as an unsigned number, -5 would clamp to 4 instead of 1.
    const std::pair<int32_t, logging::Level> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (auto [asked, kept] : cases) EXPECT_EQ(log_sink(&Lines::callback, nullptr, asked).max_level, kept) << asked;
}

TEST(CapiLogSink, LinesWithNulNeverArrive) {
    Lines lines;
    auto sink = log_sink(&Lines::callback, &lines, 4);
    // The explicit length 8 keeps the NUL inside; without it the view ends at "bad".
    sink.callback(3, std::string_view("bad\0line", 8));
    sink.callback(2, "next line");
    ASSERT_EQ(lines.got.size(), 1u);
    EXPECT_EQ(lines.got[0], (std::pair<uint8_t, std::string>{2, "next line"}));
}

} // namespace
} // namespace qx::capi
