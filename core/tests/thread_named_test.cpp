/*
 * Checks how threads get their names and how detached ones behave: names are cut to 15 bytes
 * without splitting a character, and an exception leaving the work is logged instead of ending the
 * process. A detached thread can't be joined, so its results come back through promises.
 */
#include "thread/named_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

#include "logging/logging.hpp"

using qx::thread::current_name;
using qx::thread::set_current_name;
using qx::thread::spawn_detached;
using qx::thread::system_name;

TEST(ThreadName, CutToFifteenBytes) {
    EXPECT_EQ(system_name("vantorell-devices"), "vantorell-devic");
    EXPECT_EQ(system_name("vantorell-transfers"), "vantorell-trans");
    EXPECT_EQ(system_name("short"), "short");
    EXPECT_EQ(system_name(""), "");
    EXPECT_EQ(system_name("123456789012345"), "123456789012345");
    // "é" (two bytes) would straddle the 15th byte: it goes whole.
    EXPECT_EQ(system_name("12345678901234\xc3\xa9"), "12345678901234");
}

TEST(ThreadName, DetachedThreadRunsUnderItsName) {
    // Shared with the thread, which may still be inside set_value when get() returns here and the
    // test's locals go away.
    auto seen = std::make_shared<std::promise<std::string>>();
    auto name = seen->get_future();
    ASSERT_TRUE(spawn_detached("vantorell-events", [seen] { seen->set_value(current_name()); }).has_value());
    EXPECT_EQ(name.get(), "vantorell-event");
}

TEST(ThreadName, AnExceptionIsLoggedNotFatal) {
    auto logged = std::make_shared<std::promise<std::string>>();
    auto line = logged->get_future();
    qx::logging::set_sink(qx::logging::Sink{qx::logging::WARN, [logged](qx::logging::Level, std::string_view m) {
                                                try {
                                                    // A promise takes one value: a second logged line
                                                    // would throw here, so the first is kept and later
                                                    // ones are dropped.
                                                    logged->set_value(std::string(m));
                                                } catch (const std::future_error&) {
                                                }
                                            }});
    ASSERT_TRUE(spawn_detached("thrower", [] { throw std::runtime_error("boom"); }).has_value());
    EXPECT_EQ(line.get(), "thrower: boom");
    qx::logging::set_sink(std::nullopt);
}

TEST(ThreadName, NamesTheCallingThread) {
    // Runs on a thread of its own so that the test runner's thread keeps its name.
    std::thread t([] {
        set_current_name("vantorell-hotplug");
        EXPECT_EQ(current_name(), "vantorell-hotpl");
    });
    t.join();
}
