#include "import/history.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace qx::import {

namespace fs = std::filesystem;

size_t ImportRecordHash::operator()(const ImportRecord& r) const noexcept {
    size_t h = std::hash<uint32_t>{}(r.storage_id);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(r.path));
    mix(std::hash<uint64_t>{}(r.size));
    mix(std::hash<int64_t>{}(r.mtime));
    return h;
}

void ImportState::add(const std::string& key, ImportRecord record) {
    auto& list = devices[key];
    for (const auto& existing : list)
        if (existing == record) return;
    list.push_back(std::move(record));
}

void ImportState::merge(const ImportState& other) {
    for (const auto& [key, list] : other.devices) {
        auto& mine = devices[key];
        RecordSet present(mine.begin(), mine.end());
        for (const auto& r : list)
            if (present.insert(r).second) mine.push_back(r);
    }
}

RecordSet ImportState::records(const std::string& key) const {
    auto it = devices.find(key);
    if (it == devices.end()) return {};
    return RecordSet(it->second.begin(), it->second.end());
}

Result<ImportState> ImportState::load(const fs::path& state_file) {
    std::ifstream in(state_file, std::ios::binary);
    if (!in) {
        const int err = errno;
        std::error_code ec;
        const auto st = fs::status(state_file, ec);
        if (ec == std::errc::no_such_file_or_directory || (!ec && st.type() == fs::file_type::not_found))
            return ImportState{};
        return fail(error::Error::from_errno(err != 0 ? err : EIO));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(error::Error::from_errno(EIO));
    return parse(text, state_file);
}

}  // namespace qx::import
