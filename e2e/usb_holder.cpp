// A second client of the phone. Opens the first device with the given vendor
// and product id and claims the interface, then either
//   hold:        says "claimed" on standard output and keeps the claim until
//                its standard input closes, or
//   die-reading: opens a PTP session, asks for the largest object of the
//                first storage's root, reads the first 1 MiB of it, says
//                "reading" and dies without a word to the phone, as a client
//                that crashes in the middle of a download, or
//   die-writing: opens a PTP session, announces a 64 MiB file in the first
//                storage's root, sends its first 1 MiB, says "writing" and
//                dies, as a client that crashes in the middle of an upload.
// Usage: e2e_usb_holder VID PID INTERFACE [hold|die-reading|die-writing]
#include <libusb.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kTimeout = 5000;

struct Pipes {
    libusb_device_handle* handle;
    uint8_t in = 0, out = 0;
};

bool find_endpoints(libusb_device_handle* handle, int interface, Pipes& p) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != 0) return false;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
        if (alt.bInterfaceNumber != interface) continue;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            if (ep.bEndpointAddress & 0x80) {
                if (p.in == 0) p.in = ep.bEndpointAddress;
            } else if (p.out == 0) {
                p.out = ep.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return p.in != 0 && p.out != 0;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool command(Pipes& p, uint16_t code, uint32_t tid, std::vector<uint32_t> params) {
    std::vector<uint8_t> b;
    put32(b, static_cast<uint32_t>(12 + 4 * params.size()));
    b.push_back(1);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(code));
    b.push_back(static_cast<uint8_t>(code >> 8));
    put32(b, tid);
    for (uint32_t v : params) put32(b, v);
    int done = 0;
    return libusb_bulk_transfer(p.handle, p.out, b.data(), static_cast<int>(b.size()), &done, kTimeout) == 0;
}

// Reads containers until the response; the data phase's bytes, if any.
bool answer(Pipes& p, std::vector<uint8_t>& data) {
    std::vector<uint8_t> buf(1 << 20);
    while (true) {
        int got = 0;
        if (libusb_bulk_transfer(p.handle, p.in, buf.data(), static_cast<int>(buf.size()), &got, kTimeout) != 0)
            return false;
        if (got < 12) continue;
        uint32_t length = get32(buf.data());
        if (buf[4] == 3) return true;
        if (buf[4] != 2) continue;
        data.assign(buf.begin() + 12, buf.begin() + got);
        while (data.size() + 12 < length) {
            if (libusb_bulk_transfer(p.handle, p.in, buf.data(), static_cast<int>(buf.size()), &got, kTimeout) != 0)
                return false;
            data.insert(data.end(), buf.begin(), buf.begin() + got);
        }
    }
}

int die_reading(Pipes& p) {
    std::vector<uint8_t> data;
    if (!command(p, 0x1002, 0, {1}) || !answer(p, data)) return 1;                   // OpenSession
    if (!command(p, 0x1004, 1, {}) || !answer(p, data) || data.size() < 8) return 1; // GetStorageIDs
    uint32_t storage = get32(&data[4]);
    if (!command(p, 0x1007, 2, {storage, 0, 0xFFFFFFFF}) || !answer(p, data)) return 1; // GetObjectHandles
    std::vector<uint32_t> handles;
    for (size_t i = 4; i + 4 <= data.size(); i += 4) handles.push_back(get32(&data[i]));
    uint32_t best = 0, best_size = 0, tid = 3;
    for (uint32_t h : handles) {
        if (!command(p, 0x1008, tid++, {h}) || !answer(p, data) || data.size() < 12) return 1; // GetObjectInfo
        uint32_t size = get32(&data[8]);
        if (size > best_size) best = h, best_size = size;
    }
    if (best == 0 || !command(p, 0x1009, tid, {best})) return 1; // GetObject
    std::vector<uint8_t> buf(1 << 20);
    int got = 0;
    if (libusb_bulk_transfer(p.handle, p.in, buf.data(), static_cast<int>(buf.size()), &got, kTimeout) != 0) return 1;
    std::printf("reading\n");
    std::fflush(stdout);
    std::_Exit(0);
}

int die_writing(Pipes& p) {
    std::vector<uint8_t> data;
    if (!command(p, 0x1002, 0, {1}) || !answer(p, data)) return 1;                   // OpenSession
    if (!command(p, 0x1004, 1, {}) || !answer(p, data) || data.size() < 8) return 1; // GetStorageIDs
    const uint32_t storage = get32(&data[4]);
    constexpr uint32_t size = 64u << 20;
    // An ObjectInfo of an undefined-format file named "torn.bin" in the root.
    std::vector<uint8_t> info;
    put32(info, storage);
    info.push_back(0x00);
    info.push_back(0x30); // format 0x3000
    info.push_back(0);
    info.push_back(0); // protection
    put32(info, size);
    for (int i = 0; i < 4 * 9 + 2 * 2; ++i) info.push_back(0); // thumb and image fields, parent, association, sequence
    const std::u16string name = u"torn.bin";
    info.push_back(static_cast<uint8_t>(name.size() + 1));
    for (char16_t c : name) {
        info.push_back(static_cast<uint8_t>(c));
        info.push_back(static_cast<uint8_t>(c >> 8));
    }
    info.push_back(0);
    info.push_back(0);
    for (int i = 0; i < 3; ++i) info.push_back(0); // dates and keywords: empty strings
    std::vector<uint8_t> phase;
    put32(phase, static_cast<uint32_t>(12 + info.size()));
    phase.push_back(2);
    phase.push_back(0);
    phase.push_back(0x0C);
    phase.push_back(0x10);
    put32(phase, 2);
    phase.insert(phase.end(), info.begin(), info.end());
    int done = 0;
    if (!command(p, 0x100C, 2, {storage, 0xFFFFFFFF})) return 1; // SendObjectInfo
    if (libusb_bulk_transfer(p.handle, p.out, phase.data(), static_cast<int>(phase.size()), &done, kTimeout) != 0)
        return 1;
    if (!answer(p, data)) return 1;
    if (!command(p, 0x100D, 3, {})) return 1; // SendObject
    std::vector<uint8_t> head;
    put32(head, 12 + size);
    head.push_back(2);
    head.push_back(0);
    head.push_back(0x0D);
    head.push_back(0x10);
    put32(head, 3);
    head.resize(1 << 20, 0x5A);
    if (libusb_bulk_transfer(p.handle, p.out, head.data(), static_cast<int>(head.size()), &done, kTimeout) != 0)
        return 1;
    std::printf("writing\n");
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s VID PID INTERFACE [hold|die-reading|die-writing]\n", argv[0]);
        return 2;
    }
    auto vid = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 0));
    auto pid = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    int interface = static_cast<int>(std::strtol(argv[3], nullptr, 0));

    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) {
        std::fprintf(stderr, "libusb_init failed\n");
        return 1;
    }
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(ctx, vid, pid);
    if (handle == nullptr) {
        std::fprintf(stderr, "no device %04x:%04x\n", vid, pid);
        libusb_exit(ctx);
        return 1;
    }
    int rc = libusb_claim_interface(handle, interface);
    if (rc != 0) {
        std::fprintf(stderr, "claim failed: %s\n", libusb_error_name(rc));
        libusb_close(handle);
        libusb_exit(ctx);
        return 1;
    }
    if (argc == 5 && (std::string(argv[4]) == "die-reading" || std::string(argv[4]) == "die-writing")) {
        Pipes p{handle};
        if (!find_endpoints(handle, interface, p)) return 1;
        return std::string(argv[4]) == "die-reading" ? die_reading(p) : die_writing(p);
    }
    std::printf("claimed\n");
    std::fflush(stdout);
    char buf[64];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    libusb_release_interface(handle, interface);
    libusb_close(handle);
    libusb_exit(ctx);
    return 0;
}
