/*
 * Hashes a file's size and first bytes into a short hex text. For a local file, the size and type
 * are checked on the open descriptor before the head is read and hashed, and a failure at any step
 * gives no fingerprint.
 */
#include "transfer/fingerprint.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace qx::transfer {

namespace {

// Tells these fingerprints from any other hash of the same bytes.
constexpr std::string_view kKey = "vantorell file head fingerprint";

std::vector<uint8_t> read_head(int fd, uint32_t want) {
    std::vector<uint8_t> head(want);
    size_t got = 0;
    while (got < want) {
        // One read may return less than asked, so it goes on until the head is full, the file ends
        // or an error other than an interruption comes.
        const ssize_t n = ::read(fd, head.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    return head;
}

} // namespace

std::string fingerprint_of(uint64_t size, std::span<const uint8_t> head) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::array<uint8_t, 16> out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(kKey.data()), kKey.size(), out.size());
    std::array<uint8_t, 8> length{};
    // Lowest byte first, so the hash doesn't depend on the machine's byte order: 258 becomes 2, 1,
    // then zeros.
    for (size_t i = 0; i < length.size(); ++i) length[i] = static_cast<uint8_t>(size >> (8 * i));
    crypto_generichash_update(&state, length.data(), length.size());
    crypto_generichash_update(&state, head.data(), head.size());
    crypto_generichash_final(&state, out.data(), out.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(out.size() * 2);
    for (const uint8_t b : out) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::optional<std::string> local_fingerprint(const std::filesystem::path& path, uint64_t size) {
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, FINGERPRINT_HEAD));
        const std::vector<uint8_t> head = read_head(fd, want);
        // A file that shrank after fstat gives a short head and so no fingerprint.
        if (head.size() == want) out = fingerprint_of(size, head);
    }
    ::close(fd);
    return out;
}

} // namespace qx::transfer
