// Shared pieces of the download and upload tests: a simulated phone opened
// through a recording link, a temporary local folder, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "device_support_test.hpp"
#include "logging/logging.hpp"
#include "mock/content.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"

namespace qx::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qx-transfers-XXXXXX").native();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline Bytes read_local(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_local(const std::filesystem::path& p, const Bytes& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_local(const std::filesystem::path& p, const std::string& text) {
    write_local(p, Bytes(text.begin(), text.end()));
}

inline bool exists_local(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// Every log line written while it lives.
class LogCapture {
  public:
    LogCapture() {
        logging::set_sink(logging::Sink{logging::TRACE, [state = state_](logging::Level level, std::string_view m) {
                                            if (level > logging::INFO) return;
                                            std::lock_guard lock(state->mutex);
                                            state->lines.emplace_back(m);
                                        }});
    }
    ~LogCapture() { logging::set_sink(std::nullopt); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }
    bool contains(std::string_view text) const {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A phone with one internal storage, opened through a link that records every
// command; `configure` may change the link's rules before the phone opens.
struct PhoneFixture {
    mock::MockPhone phone = mock::MockPhone::new_();
    std::shared_ptr<Link> link = std::make_shared<Link>();
    std::optional<device::Device> device;

    PhoneFixture() { phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false); }

    // Opens the phone; call after adding files and setting link rules.
    device::Device& open() {
        device.emplace(open_mock(phone, link));
        return *device;
    }

    // Leaves out operations from what the phone says it can do.
    void without(std::initializer_list<uint16_t> operations) {
        const std::vector<uint16_t> drop(operations);
        link->edit_device_info = [drop](ptp::datasets::DeviceInfo& info) {
            std::erase_if(info.operations,
                          [&](uint16_t op) { return std::find(drop.begin(), drop.end(), op) != drop.end(); });
        };
    }

    uint32_t add(const std::string& path, const Bytes& bytes, int64_t mtime = 1700000000) {
        auto h = phone.add_file(mock::INTERNAL_STORAGE, path, bytes, mtime);
        if (!h) std::abort();
        return *h;
    }

    device::Entry entry(const std::string& path) {
        auto e = device->stat(mock::INTERNAL_STORAGE, path);
        if (!e) {
            ADD_FAILURE() << path << ": " << e.error().message();
            std::abort();
        }
        return *e;
    }

    // The phone's own copy of a file, or nothing when it has none.
    std::optional<Bytes> on_phone(const std::string& path) {
        auto state = phone.lock();
        auto h = state->find(mock::INTERNAL_STORAGE, path);
        if (!h) return std::nullopt;
        const auto* o = state->get(*h);
        return o->content.read_at(0, o->size());
    }

    std::vector<SentCommand> commands(uint16_t code) const {
        std::vector<SentCommand> out;
        for (const SentCommand& c : link->commands())
            if (c.code == code) out.push_back(c);
        return out;
    }
};

// The offset a partial read asked for.
inline uint64_t offset_of(const SentCommand& c) {
    if (c.code == ptp::codes::op::GET_PARTIAL_OBJECT_64) return uint64_t{c.params[1]} | (uint64_t{c.params[2]} << 32);
    return c.params[1];
}

} // namespace qx::testing
