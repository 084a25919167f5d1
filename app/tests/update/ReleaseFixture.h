/*
 * Builds small signed releases for the updater's tests, from the bundle folder on disk to the
 * manifest that describes its zip. makeRelease is the full path: makeBundle lays out the files
 * through infoPlist, elfHeader and writeFile, the folder is zipped and read back, and manifestFor
 * hashes and signs those bytes. Size, hash and signature are all taken from the same zip, so they
 * agree until a test changes one side. The file helpers report trouble through their return value,
 * not through a test assertion.
 */
#pragma once
// Test releases: a bundle folder "Vantorell.app" with its Info.plist and an
// executable, zipped the way releases are, signed with a key pair made for
// the test, and the manifest that announces it.

#include "update/InstalledApp.h"
#include "update/UpdateManifest.h"
#include "update/UpdateRules.h"
#include "update/UpdateVerifier.h"
#include "update/ZipWriter.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace vantorell::testing {

// The running copy the tests update: 1.1.0, build 202610010000.
inline InstalledApp runningApp() {
  // The build is older than the 202611011200 that makeBundle and manifestFor use by default, so a
  // default release counts as newer. Twelve digits don't fit in 32 bits, hence the LL.
  return InstalledApp{QStringLiteral("com.kelvra.vantorell"), QStringLiteral("1.1.0"), 202610010000LL, {27, 0, 1}};
}

// The public key is text, while the secret stays raw because signatureOf passes its bytes straight
// to libsodium.
struct KeyPair {
  QString publicKey; // base64
  QByteArray secret; // 64 bytes
};

inline KeyPair freshKeyPair() {
  // sodium_init may be called again, as it then returns 1; only a negative result is a failure,
  // and the pair is then empty.
  if (sodium_init() < 0)
    return {};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return {QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pk), sizeof pk).toBase64()),
          QByteArray(reinterpret_cast<char *>(sk), sizeof sk)};
}

// Signs the bytes with a detached signature and returns it in base64: 64 bytes become 88
// characters. The secret must be the full 64 bytes, because libsodium gets a bare pointer and no
// length.
inline QString signatureOf(const QByteArray &bytes, const QByteArray &secret) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()),
                       reinterpret_cast<const unsigned char *>(secret.constData()));
  return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(signature), sizeof signature).toBase64());
}

// Returns 64 lower-case hex digits, the form the manifest's sha256 field is filled with.
inline QString sha256Of(const QByteArray &bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                     static_cast<unsigned long long>(bytes.size()));
  return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), sizeof digest).toHex());
}

// The first 64 bytes of a 64-bit little-endian ELF executable for `machine`.
inline QByteArray elfHeader(uint16_t machine) {
  // Everything not set below stays zero.
  QByteArray head(64, '\0');
  head[0] = 0x7f;
  head[1] = 'E';
  head[2] = 'L';
  head[3] = 'F';
  head[4] = 2; // 64-bit
  head[5] = 1; // little-endian
  head[6] = 1;
  head[16] = 2; // executable
  // The machine number is stored low byte first: 183 (0x00b7) becomes b7 00.
  head[18] = char(machine & 0xff);
  head[19] = char(machine >> 8);
  return head;
}

// Writes the pairs in the order given, with keys and values escaped. `extra` goes in as it is,
// inside the dict, so it must already be valid plist XML; that is how entries other than strings
// get in.
inline QByteArray infoPlist(const QList<std::pair<QString, QString>> &strings, const QString &extra = QString()) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto &[key, value] : strings)
    xml += "  <key>" + key.toHtmlEscaped().toUtf8() + "</key><string>" + value.toHtmlEscaped().toUtf8() + "</string>\n";
  xml += extra.toUtf8();
  xml += "</dict>\n</plist>\n";
  return xml;
}

// Creates missing parent folders and replaces an existing file. Empty `permissions` means the file
// keeps the mode it has. A short write counts as a failure.
inline bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    return false;
  file.close();
  return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

// A file that is missing or can't be opened reads as empty, so a caller can't tell it from an
// empty file.
inline QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits of the item at `path`, links not followed.
inline unsigned modeOf(const QString &path) {
  struct stat info {};
  // The mask keeps the set-user, set-group and sticky bits too. An item that can't be examined
  // gives 0.
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// Mode 0755.
constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// A bundle "Vantorell.app" in `folder` for `version` and `build`.
inline QString makeBundle(const QString &folder, const QString &version = QStringLiteral("1.2.0"),
                          const QString &build = QStringLiteral("202611011200")) {
  const QString app = folder + QStringLiteral("/Vantorell.app");
  writeFile(app + QStringLiteral("/Contents/Info.plist"),
            infoPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.kelvra.vantorell")},
                       {QStringLiteral("CFBundleShortVersionString"), version},
                       {QStringLiteral("CFBundleVersion"), build},
                       {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vantorell")}}));
  // The header names the machine the test runs on, so the bundle's architecture fits on any host.
  // With the filler the program is 4064 bytes long.
  writeFile(app + QStringLiteral("/Contents/MacOS/Vantorell"),
            elfHeader(UpdateVerifier::hostMachine()) + QByteArray(4000, 'x'), kExecutable);
  writeFile(app + QStringLiteral("/Contents/Resources/notes.txt"), "release notes\n");
  return app;
}

// A release: the zip of a bundle and the manifest announcing it, signed by
// `keys`.
struct Release {
  QByteArray zip;
  UpdateManifest manifest;
};

// The signature covers the zip's bytes and not the manifest's own fields, so a test can alter a
// field and keep a valid signature.
inline UpdateManifest manifestFor(const QByteArray &zip, const KeyPair &keys,
                                  const QString &version = QStringLiteral("1.2.0"), int64_t build = 202611011200LL) {
  UpdateManifest manifest;
  manifest.app = QStringLiteral("Vantorell");
  manifest.version = version;
  manifest.build = build;
  manifest.minimumSystemVersion = QStringLiteral("2.17");
  manifest.architectures = {UpdateRules::machineArchitecture()};
  // A path without a host, and the same for every `version` passed in.
  manifest.url = QStringLiteral("/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip");
  manifest.size = zip.size();
  manifest.sha256 = sha256Of(zip);
  manifest.signature = signatureOf(zip, keys.secret);
  manifest.notes = {QStringLiteral("Faster listing")};
  return manifest;
}

inline Release makeRelease(const KeyPair &keys, const QString &version = QStringLiteral("1.2.0"),
                           int64_t build = 202611011200LL) {
  // The folder disappears when this function returns, which is why the zip is read into memory and
  // no path is handed out.
  QTemporaryDir work;
  const QString app = makeBundle(work.path(), version, QString::number(build));
  const QString zipPath = work.filePath(QStringLiteral("release.zip"));
  ZipWriter::writeFolder(app, zipPath, /*keepParent=*/true);
  const QByteArray zip = readFile(zipPath);
  return {zip, manifestFor(zip, keys, version, build)};
}

} // namespace vantorell::testing
