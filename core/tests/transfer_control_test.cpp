/*
 * Covers what a running transfer shares with the code around it: the cancel and pause flags of
 * Control, and the Progress that Tracker hands to a callback. wait_if_paused accepts a sleep
 * function, so most pause tests count or steer the sleeps without spending time; one uses the
 * default sleep with a second thread.
 */
#include "transfer/control.hpp"
#include "transfer/progress.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "json/writer.hpp"

using qx::error::Error;
using qx::transfer::Control;
using qx::transfer::Progress;
using qx::transfer::Tracker;

namespace {

TEST(TransferControl, FlagsAreSharedByCopies) {
    Control queue_side = Control::create();
    // The copy points at the same two flags, so a store through either object is seen by the other
    // without further hand-over.
    Control engine_side = queue_side;
    EXPECT_FALSE(engine_side.is_cancelled());
    EXPECT_FALSE(engine_side.is_paused());
    queue_side.pause->store(true);
    EXPECT_TRUE(engine_side.is_paused());
    queue_side.cancel->store(true);
    EXPECT_TRUE(engine_side.is_cancelled());
    // A fresh control is nobody else's.
    EXPECT_FALSE(Control::create().is_cancelled());
}

TEST(TransferControl, WaitIfPausedWithoutWaiting) {
    int sleeps = 0;
    // Stands in for the sleep and returns at once; a count still at 0 at the end proves that none
    // of the calls below waited.
    auto count = [&](std::chrono::milliseconds) { ++sleeps; };
    Control c;
    EXPECT_TRUE(c.wait_if_paused(count).has_value());
    c.cancel->store(true);
    auto r = c.wait_if_paused(count);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(Error::Variant::Cancelled));
    EXPECT_EQ(r.error().message(), "Stopped");
    // Paused and cancelled: cancelled at once.
    c.pause->store(true);
    EXPECT_FALSE(c.wait_if_paused(count).has_value());
    EXPECT_EQ(sleeps, 0);
}

TEST(TransferControl, PausedEngineLooksEveryFiftyMilliseconds) {
    struct Case {
        bool resume; // else cancel
        bool ok;
    };
    // The flags are looked at again after each sleep. Sleeps 1 and 2 change nothing; the third
    // either clears pause, which ends the wait with success, or sets cancel, which ends it with
    // Cancelled although pause is still set. Exactly three waits of 50 ms must result.
    for (Case k : {Case{true, true}, Case{false, false}}) {
        Control c;
        c.pause->store(true);
        std::vector<std::chrono::milliseconds> waits;
        auto sleep = [&](std::chrono::milliseconds d) {
            waits.push_back(d);
            if (waits.size() != 3) return;
            if (k.resume)
                c.pause->store(false);
            else
                c.cancel->store(true);
        };
        auto r = c.wait_if_paused(sleep);
        EXPECT_EQ(r.has_value(), k.ok);
        if (!r) {
            EXPECT_TRUE(r.error().is(Error::Variant::Cancelled));
        }
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(50)));
    }
}

TEST(TransferControl, CancelFromAnotherThreadEndsThePause) {
    Control c;
    c.pause->store(true);
    Control queue = c;
    // The store may land before or during the wait. The outcome is the same, since nothing lifts
    // the pause and only the cancel can end it.
    std::thread t([queue] { queue.cancel->store(true); });
    auto r = c.wait_if_paused();
    t.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(Error::Variant::Cancelled));
}

TEST(TransferProgress, TrackerReportsTheWholeProgress) {
    std::vector<Progress> seen;
    // Stores a copy of each report, as the tracker goes on changing its own progress afterwards.
    Tracker t([&](const Progress& p) { seen.push_back(p); });
    t.progress.files_total = 2;
    t.progress.bytes_total = 10;
    t.report();
    std::string name = "IMG_1.jpg";
    t.start_file(name);
    // Shows that the tracker holds its own copy of the name: the last report must still say
    // IMG_1.jpg.
    name = "changed";
    t.progress.bytes_done += 4;
    t.report();
    // start_file reports by itself, which makes three reports with the two explicit ones.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].current, "");
    EXPECT_EQ(seen[1].current, "IMG_1.jpg");
    EXPECT_EQ(seen[2].bytes_done, 4u);
    EXPECT_EQ(seen[2].current, "IMG_1.jpg");

    Tracker silent(nullptr);
    silent.start_file("x"); // no callback: nothing happens
    EXPECT_EQ(silent.progress.current, "x");
}

TEST(TransferProgress, RecordForm) {
    Progress p;
    // A default Progress writes "current" even though it is empty, but leaves "phase" out.
    EXPECT_EQ(qx::json::dump(p.to_json()),
              R"({"bytes_done":0,"bytes_total":0,"files_done":0,"files_total":0,"current":""})");
    // The values fill the members by position: 5 of 10 bytes, then 1 of 2 files. The member given
    // as {} doesn't show in the record.
    p = Progress{5, 10, 1, 2, "a \"b\".jpg", "copying", {}};
    EXPECT_EQ(
        qx::json::dump(p.to_json()),
        R"({"bytes_done":5,"bytes_total":10,"files_done":1,"files_total":2,"current":"a \"b\".jpg","phase":"copying"})");
}

} // namespace
