// The count of files done that every copy loop reports counts the files that
// arrived whole, never one that failed: the job's titles ("N of M didn't
// copy", "Stopped: K copied") are built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_support_test.hpp"
#include "import/media.hpp"
#include "ptp/codes.hpp"

namespace qx::testing {
namespace {

namespace op = ptp::codes::op;
constexpr uint16_t GENERAL_ERROR = 0x2002;

enum class Kind { Download, Upload, Import };

struct FilesDoneCase {
    const char* name;
    Kind kind;
};

class FilesDone : public ::testing::TestWithParam<FilesDoneCase> {};

// Three files, the first of which fails; the job is stopped as the third
// begins. The last progress counts the one file that arrived whole.
TEST_P(FilesDone, AFailedFileIsNotCountedAsDone) {
    const FilesDoneCase& c = GetParam();
    PhoneFixture f;
    TempDir dir;
    transfer::Control control;
    const std::vector<std::string> names = c.kind == Kind::Import
                                               ? std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}
                                               : std::vector<std::string>{"a.txt", "b.txt", "c.txt"};
    const std::string folder = c.kind == Kind::Import ? "/DCIM/Camera/" : "/Documents/";
    std::vector<std::string> sources;
    for (size_t i = 0; i < names.size(); ++i) {
        const Bytes bytes(1000 + i, static_cast<uint8_t>(i + 1));
        if (c.kind == Kind::Upload) {
            write_local(dir / ("src/" + names[i]), bytes);
            sources.push_back((dir / ("src/" + names[i])).native());
        } else {
            f.add(folder + names[i], bytes, 1709251200 + 60 * static_cast<int64_t>(i));
        }
    }
    if (c.kind == Kind::Upload) f.phone.add_folder(mock::INTERNAL_STORAGE, "Documents");
    device::Device& d = f.open();

    // The first file fails: the phone refuses its first read, or the first
    // object sent to it.
    std::optional<uint32_t> first;
    if (c.kind != Kind::Upload) first = f.entry(folder + names[0]).handle;
    bool refused = false;
    f.link->edit_response = [&](const SentCommand& sent, uint16_t& code, std::vector<uint32_t>&) {
        const bool read = (sent.code == op::GET_PARTIAL_OBJECT_64 || sent.code == op::GET_PARTIAL_OBJECT ||
                           sent.code == op::GET_OBJECT) &&
                          first && !sent.params.empty() && sent.params[0] == *first;
        const bool send = c.kind == Kind::Upload && sent.code == op::SEND_OBJECT_INFO && !refused;
        if (read || send) {
            code = GENERAL_ERROR;
            refused = true;
        }
    };

    transfer::Progress last;
    auto progress = [&](const transfer::Progress& p) {
        last = p;
        if (p.current == names[2]) *control.cancel = true;
    };
    Status ran;
    switch (c.kind) {
    case Kind::Download: {
        auto r = d.download_entries({f.entry("/Documents")}, dir / "out", {}, control, progress);
        ran = r ? Status{} : Status(fail(r.error()));
        break;
    }
    case Kind::Upload: {
        auto r = d.upload_many(sources, mock::INTERNAL_STORAGE, "/Documents", {}, control, progress);
        ran = r ? Status{} : Status(fail(r.error()));
        break;
    }
    case Kind::Import: {
        import::ImportOptions options;
        options.folders = {"DCIM"};
        auto r = import::import_new(d, dir / "imports.json", dir / "out", options, control, progress);
        ran = r ? Status{} : Status(fail(r.error()));
        break;
    }
    }
    ASSERT_TRUE(refused);
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().is(error::Error::Variant::Cancelled)) << ran.error().message();
    EXPECT_EQ(last.files_total, 3u);
    EXPECT_EQ(last.files_done, 1u);
}

INSTANTIATE_TEST_SUITE_P(JobKinds, FilesDone,
                         ::testing::Values(FilesDoneCase{"Download", Kind::Download},
                                           FilesDoneCase{"Upload", Kind::Upload},
                                           FilesDoneCase{"Import", Kind::Import}),
                         [](const ::testing::TestParamInfo<FilesDoneCase>& info) { return info.param.name; });

} // namespace
} // namespace qx::testing
