// Search and walks over USB: the search over every storage asks storage by
// storage (the responder cannot list all storages at once).
#include <gtest/gtest.h>

#include <fstream>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

// Places a few small files straight into the phone's storage root, then checks that a name search
// and a recursive walk through an opened phone find them. The files are written once, before the
// first test's phone is opened; each test opens its own. Results are compared as sorted names, so
// the order of entries is free.
class UsbSearch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!on_bus()) return;
        fs::create_directories(storage_root() / "Tree/inner");
        std::ofstream(storage_root() / "Tree/inner/deep.txt") << "deep\n";
        std::ofstream(storage_root() / "Tree/top.txt") << "top\n";
        std::ofstream(storage_root() / "findme.txt") << "found\n";
    }
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        ASSERT_NO_FATAL_FAILURE(phone.open());
    }
    // An entry without a name becomes an empty string, which still counts and fails the
    // comparison.
    static std::vector<std::string> names(const json& entries) {
        std::vector<std::string> out;
        for (const json& e : entries) out.push_back(e.value("name", ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    OpenedPhone phone;
};

TEST_F(UsbSearch, FindsByNameOnEveryStorageAndWalksATree) {
    // Storage 0 stands for every storage here; "findme" matches "findme.txt", so part of a name is
    // enough.
    Answer found = ask([&](char** o, char** e) { return qx_device_search(phone.device, 0, "findme", 10, o, e); });
    ASSERT_EQ(found.status, 0) << found.text();
    EXPECT_EQ(names(found.value), std::vector<std::string>{"findme.txt"});

    Answer walked = ask([&](char** o, char** e) { return qx_device_walk(phone.device, phone.storage, "/Tree", o, e); });
    ASSERT_EQ(walked.status, 0) << walked.text();
    // The folder "inner" is listed along with the files, "/Tree" itself is not, and "deep.txt"
    // shows that the walk descends.
    EXPECT_EQ(names(walked.value), (std::vector<std::string>{"deep.txt", "inner", "top.txt"}));

    // The phone still answers afterwards.
    Answer root = ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/", o, e); });
    EXPECT_EQ(root.status, 0) << root.text();
}

} // namespace
} // namespace e2e
