/*
 * Checks that the shared log sink gets messages up to its own level and can be swapped while
 * another thread emits; each test ends by removing its sink, because the sink outlives the test.
 */
#include "logging/logging.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace logging = qx::logging;

TEST(Logging, LevelsReachTheSink) {
    logging::set_sink(std::nullopt);
    EXPECT_FALSE(logging::enabled(2));
    logging::emit(2, "nobody listens");

    std::vector<std::pair<int, std::string>> seen;
    // The sink holds seen by reference, so it must be removed before seen goes out of scope.
    logging::set_sink(logging::Sink{3, [&](logging::Level l, std::string_view m) { seen.emplace_back(l, m); }});
    EXPECT_TRUE(logging::enabled(3));
    EXPECT_FALSE(logging::enabled(4));
    logging::emit(2, "w");
    logging::emit(3, "i");
    logging::emit(4, "t");
    logging::set_sink(std::nullopt);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int, std::string>{2, "w"}));
    EXPECT_EQ(seen[1], (std::pair<int, std::string>{3, "i"}));
}

TEST(Logging, RemovingTheSinkWhileEmittingIsSafe) {
    std::atomic<bool> stop{false};
    std::thread emitter([&] {
        while (!stop) logging::emit(3, "line");
    });
    for (int i = 0; i < 200; ++i) {
        // Any thread may emit at once (a queue of an earlier test closing its
        // session too), so the sink counts atomically.
        auto counter = std::make_shared<std::atomic<int>>(0);
        // The lambda shares ownership of counter, so the count lives as long as any copy of the
        // sink.
        logging::set_sink(logging::Sink{4, [counter](logging::Level, std::string_view) { ++*counter; }});
        logging::set_sink(std::nullopt);
    }
    // Without this the emitter loops on and join never returns.
    stop = true;
    emitter.join();
}
