#pragma once
// The checks that turn a downloaded release archive into an application that
// may be installed: size, checksum and signature of the archive, safe
// unpacking, and the inspection of the unpacked bundle. Synchronous; any
// thread.

#include "update/InstalledApp.h"
#include "update/UpdateError.h"
#include "update/UpdateManifest.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

class UpdateVerifier {
public:
  // What an archive may expand to. Besides these limits, what it declares
  // must fit the free space of the disk it is unpacked on (FreeSpace) with
  // `reserve` bytes left over, as backups leave room too.
  struct UnpackLimits {
    int64_t maxBytes = 4LL * 1024 * 1024 * 1024;
    int64_t maxEntries = 50000;
    int64_t reserve = 500'000'000;
  };

  // Size, SHA-256 and the Ed25519 signature of the whole archive under
  // `publicKey` (base64 of 32 bytes). Throws UpdateError.
  static void verify(QByteArrayView archive, const UpdateManifest &manifest, const QString &publicKey);
  // The key is base64 of 32 bytes that make an Ed25519 public key.
  static bool isUsableKey(const QString &publicKey);
  // The refusal of a copy without a usable key: "This copy of Vantorell has
  // no key to check updates with. Download the new version from <host>."
  static UpdateError noKey();
  // The size refusal: "The download has <count> bytes instead of <size>, so
  // it is not installed."
  static UpdateError sizeMismatch(int64_t count, int64_t size);

  // Unpacks the zip held in `archive` into `folder`, which is made afresh
  // with mode 0700, and answers the path of "Vantorell.app" in it. Only
  // folders, files and relative links that stay inside "Vantorell.app" are
  // written (and a "__MACOSX" folder, which is ignored); modes are cut to
  // 0755 and 0644. Nothing is written before the sizes the entries declare
  // are known to fit the disk, and an entry that holds more than it declares
  // is stopped there. Throws UpdateError, or UpdatePlatformError when the
  // folder cannot be made; a refused archive leaves no `folder` behind.
  static QString unpack(QByteArrayView archive, const QString &folder);
  static QString unpack(QByteArrayView archive, const QString &folder, const UnpackLimits &limits);

  // The unpacked bundle against the manifest and the running application,
  // its program and every program and library in it against this computer.
  // Throws UpdateError, or UpdatePlatformError when the bundle can't be
  // read.
  static void inspect(const QString &app, const UpdateManifest &manifest, const InstalledApp &running);

  // The Mach-O CPU types named by the first 4096 bytes of the file at `path`.
  // Throws UpdatePlatformError when the file cannot be opened or read.
  static std::vector<int32_t> machOArchitectures(const QString &path);
  static std::vector<int32_t> machOArchitecturesOf(QByteArrayView head);

  // What an ELF file is built for: its class (32 or 64 bits), byte order
  // and machine, as its header states them.
  struct ElfTarget {
    uint8_t elfClass = 0;  // ELFCLASS32 or ELFCLASS64
    uint8_t byteOrder = 0; // ELFDATA2LSB or ELFDATA2MSB
    uint16_t machine = 0;  // e_machine
    friend bool operator==(const ElfTarget &, const ElfTarget &) = default;
  };
  // The target of an ELF file's first bytes; nothing when they are not an
  // ELF header (another start, too short, or a class or byte order that is
  // neither of the two).
  static std::optional<ElfTarget> elfTarget(QByteArrayView head);
  // The target of the programs this build runs.
  static ElfTarget hostTarget();
  // A target as people name it ("x86-64", "ARM64", "32-bit ARM",
  // "big-endian POWER"): its class and byte order are named where they
  // differ from this computer's.
  static QString architectureName(const ElfTarget &target);
  // The ELF e_machine of an executable's first bytes; nothing when they are
  // not an ELF header.
  static std::optional<uint16_t> elfMachine(QByteArrayView head);
  // The e_machine of the programs this build runs.
  static uint16_t hostMachine();
  // Every program and library in the bundle at `app` (each regular file
  // that starts as an ELF file; links are not followed, their targets are
  // files of the bundle too) must be built for this computer. Throws
  // UpdateError (architecture) naming the first one by path that is not,
  // and UpdatePlatformError when a folder or a file can't be read.
  static void checkPrograms(const QString &app);

  // Runs `tool` with `arguments`, standard output discarded; a non-zero exit
  // throws UpdateError (install): `failure`, ": " and the trimmed standard
  // error when there is any, and ".". A tool that cannot start throws
  // UpdatePlatformError.
  static void runTool(const QString &tool, const QStringList &arguments, const QString &failure);

  // Files fetched by the updater carry no quarantine mark on this system:
  // nothing to remove. Never fails.
  static void clearQuarantine(const QString &path);
};

} // namespace vantorell
