// Holds a phone's interface from a second process: opens the first device
// with the given vendor and product id, claims the interface, says "claimed"
// on standard output and keeps the claim until its standard input closes.
// Usage: e2e_usb_holder VID PID INTERFACE (numbers in any base strtoul reads).
#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VID PID INTERFACE\n", argv[0]);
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
