/*
 * Answers whether a phone file and a local file hold the same bytes, reading them only when no
 * earlier answer fits. Each call opens the local file, builds a key from the state of both files,
 * and looks it up in a store shared by the whole process. On a miss, differing sizes settle it at
 * once; otherwise the device compares the bytes. Only a definite yes or no goes into the store,
 * whose mutex is not held during the comparison.
 */
#include "compare/same_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qx::compare {

namespace {

// One question: which phone file (on which opened phone) against which
// local file, as both are now.
struct Question {
    const void* phone = nullptr;
    uint32_t storage_id = 0;
    uint32_t handle = 0;
    std::string path;
    uint64_t size = 0;
    int64_t modified = 0;
    // Keeps a file without a date apart from one whose date is 0, since both store 0 in modified.
    bool has_modified = false;
    uint64_t local_dev = 0;
    uint64_t local_ino = 0;
    int64_t local_size = 0;
    int64_t local_mtime_s = 0, local_mtime_ns = 0;
    // Setting a file's modification time back after an edit still moves its change time, so the
    // old answer no longer matches.
    int64_t local_ctime_s = 0, local_ctime_ns = 0;

    // Compares every field, so a field added here becomes part of the key by itself.
    bool operator==(const Question&) const = default;
};

struct QuestionHash {
    // Leaves out some fields, such as local_dev and local_size; equal questions still hash alike,
    // and equality tells apart those that collide.
    size_t operator()(const Question& q) const noexcept {
        size_t h = std::hash<const void*>{}(q.phone);
        const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(q.storage_id);
        mix(q.handle);
        mix(std::hash<std::string>{}(q.path));
        mix(std::hash<uint64_t>{}(q.size));
        mix(std::hash<int64_t>{}(q.modified));
        mix(std::hash<uint64_t>{}(q.local_ino));
        mix(std::hash<int64_t>{}(q.local_mtime_ns ^ q.local_ctime_ns));
        return h;
    }
};

// The remembered answers, oldest first. An answer names its phone by the
// address of the phone's shared state and keeps a weak hold on it: once that
// phone is closed the answer is never given again, even to a phone whose
// state later takes the same address.
class Answers {
  public:
    static Answers& instance() {
        static Answers answers;
        return answers;
    }

    std::optional<bool> find(const Question& q) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(q);
        if (it == index_.end()) return std::nullopt;
        // The address matches but its phone is closed, so the answer is dropped from both
        // containers and the caller compares afresh.
        if (it->second->alive.expired()) {
            order_.erase(it->second);
            index_.erase(it);
            return std::nullopt;
        }
        return it->second->same;
    }

    void keep(const Question& q, const std::weak_ptr<const void>& alive, bool same) {
        std::lock_guard lock(mutex_);
        // Two threads can miss on the same question and both compare; the later one updates the
        // answer in place, which keeps its age and avoids a second list node.
        if (const auto it = index_.find(q); it != index_.end()) {
            it->second->same = same;
            it->second->alive = alive;
            return;
        }
        // Answers about a phone closed since are dropped when another phone
        // is asked about, so that they hold no memory of it.
        if (q.phone != last_phone_) {
            last_phone_ = q.phone;
            for (auto it = order_.begin(); it != order_.end();)
                if (it->alive.expired()) {
                    // The index goes first, because the question used to find it lives in the list
                    // node erased next.
                    index_.erase(it->question);
                    it = order_.erase(it);
                } else {
                    ++it;
                }
        }
        // Makes room before adding, so the list never exceeds the limit.
        while (order_.size() >= SAME_BYTES_REMEMBERED) {
            index_.erase(order_.front().question);
            order_.pop_front();
        }
        order_.push_back({q, alive, same});
        index_.emplace(q, std::prev(order_.end()));
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

  private:
    struct Answer {
        Question question;
        std::weak_ptr<const void> alive;
        bool same;
    };
    std::mutex mutex_;
    const void* last_phone_ = nullptr;
    std::list<Answer> order_;
    // Holds list iterators, which stay valid while other nodes come and go; each entry must be
    // erased together with its node.
    std::unordered_map<Question, std::list<Answer>::iterator, QuestionHash> index_;
};

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

} // namespace

Result<std::optional<bool>> phone_holds_copy(const device::Device& device, const device::Entry& entry,
                                             const std::filesystem::path& copy, const transfer::Control& control) {
    if (!device::is_object_handle(entry.handle)) return std::optional<bool>{};
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::optional<bool>{};
    // Made only once the descriptor is valid, and closes it on every return below.
    const Closer closer{fd};
    struct stat st {};
    // Asks the open descriptor rather than the path, so the key describes the very file whose
    // bytes are read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<bool>{};

    // Held for the whole call, so the address in the key can't pass to another phone before the
    // answer is kept.
    const std::shared_ptr<const void> phone = device.shared();
    const Question q{phone.get(),
                     entry.storage_id,
                     entry.handle,
                     entry.path,
                     entry.size,
                     entry.modified.value_or(0),
                     entry.modified.has_value(),
                     static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec),
                     static_cast<int64_t>(st.st_mtim.tv_nsec),
                     static_cast<int64_t>(st.st_ctim.tv_sec),
                     static_cast<int64_t>(st.st_ctim.tv_nsec)};
    Answers& answers = Answers::instance();
    if (const auto known = answers.find(q)) return std::optional<bool>{*known};
    const auto answer = [&](bool same) {
        answers.keep(q, phone, same);
        return std::optional<bool>{same};
    };
    if (static_cast<uint64_t>(st.st_size) != entry.size) return answer(false);

    const std::optional<bool> same = QX_TRY(device.holds_bytes(entry, fd, control));
    // Not remembered, so the next call tries again.
    if (!same) return std::optional<bool>{};
    return answer(*same);
}

size_t same_bytes_remembered() { return Answers::instance().size(); }

} // namespace qx::compare
