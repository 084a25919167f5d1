// Size, checksum and signature of release archives, the inspection of an
// unpacked bundle, Mach-O headers and system tools.
#include "update/UpdateVerifier.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"

#include "ReleaseFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <elf.h>

using namespace vantorell;
using namespace vantorell::testing;
using Kind = UpdateError::Kind;

namespace {

// These sentences are written out in full so that a changed wording shows up here. This one and
// the no-key sentence both go with Kind::signature, so only the text tells an untrusted signature
// from an unusable key.
const QString kReleaseKeySentence =
    QStringLiteral("The download isn't signed with the Vantorell release key, so it is not installed.");
const QString kNoKeySentence = QStringLiteral(
    "This copy of Vantorell has no key to check updates with. Download the new version from kelvra.com.");
const QString kChecksumSentence =
    QStringLiteral("The download's checksum doesn't match the release information: it was "
                   "changed or damaged on the way, so it is not installed.");

// Turns the outcome of verify into a value: std::nullopt when it returns, the caught error when it
// throws. A table row can then hold the expected result of either kind, and one comparison covers
// both. An exception of an unrelated type isn't caught and fails the running test.
std::optional<UpdateError> verifyError(const QByteArray &archive, const UpdateManifest &manifest, const QString &key) {
  try {
    UpdateVerifier::verify(archive, manifest, key);
    return std::nullopt;
  } catch (const UpdateError &error) {
    return error;
  }
}

// What inspecting the bundle at `app` as the release of build 202611011200
// refuses, if anything.
std::optional<UpdateError> inspectError(const QString &app) {
  // Version and build must equal what the "as announced" bundle carries, or that row would be
  // refused too. The build must also be later than the running copy's, 202610010000 in the
  // downgrade test below, since an equal build is already refused.
  UpdateManifest manifest;
  manifest.version = QStringLiteral("1.2.0");
  manifest.build = 202611011200LL;
  try {
    UpdateVerifier::inspect(app, manifest, runningApp());
    return std::nullopt;
  } catch (const UpdateError &error) {
    return error;
  }
}

} // namespace

// The order of the checks is shown by archives that are wrong in several ways at once. The
// truncated archive also has the wrong digest and signature, yet the size is what is reported,
// even with no key. The flipped one no longer fits its signature either, yet the checksum is
// reported.
TEST(UpdateVerifier, ChecksSizeThenChecksumThenKeyThenSignature) {
  const KeyPair keys = freshKeyPair();
  const KeyPair other = freshKeyPair();
  const QByteArray archive = QByteArray("PK release bytes ") + QByteArray(3000, 'r');
  const UpdateManifest manifest = manifestFor(archive, keys);
  QByteArray flipped = archive;
  // Byte 100 lies in the run of 'r', and flipping its lowest bit makes it an 's'. The length stays
  // the same, so the size check passes and the checksum has to notice the change.
  flipped[100] = char(flipped[100] ^ 1);
  // The digest is recomputed over the changed bytes while the signature still belongs to the
  // original archive. Size and checksum both agree, so only the signature can refuse this one.
  UpdateManifest matchingDigest = manifest;
  matchingDigest.sha256 = sha256Of(flipped);
  // Hex digits may come in either case: the digest has to be compared without regard to it.
  UpdateManifest upperCase = manifest;
  upperCase.sha256 = manifest.sha256.toUpper();
  // A well-formed signature over the right bytes, but made with the other pair's secret.
  UpdateManifest otherSigner = manifest;
  otherSigner.signature = signatureOf(archive, other.secret);
  UpdateManifest notBase64 = manifest;
  // Replaces the first character with one outside the base64 alphabet and keeps the length, so the
  // text fails in decoding and not for being short.
  notBase64.signature = QStringLiteral("!") + manifest.signature.mid(1);

  struct Case {
    const char *what;
    QByteArray archive;
    UpdateManifest manifest;
    QString key;
    std::optional<UpdateError> error;
  };
  // The actual size comes first, the announced one second. The archive has 17 + 3000 = 3017 bytes,
  // so this is the error for 3016 bytes instead of 3017.
  const UpdateError size = UpdateVerifier::sizeMismatch(archive.size() - 1, archive.size());
  // A key that can't be used gives the no-key sentence, though archive and signature are right.
  // The 31-byte key is valid base64 but one byte short of an Ed25519 public key. The key with a
  // line break holds the right characters, so it is refused only if decoding is strict:
  // QByteArray::fromBase64 skips foreign characters by default and would accept it.
  const Case cases[] = {
      {"signed with the key", archive, manifest, keys.publicKey, std::nullopt},
      {"digest in upper case", archive, upperCase, keys.publicKey, std::nullopt},
      {"truncated", archive.chopped(1), manifest, keys.publicKey, size},
      {"truncated, no key", archive.chopped(1), manifest, QString(), size},
      {"one byte flipped", flipped, manifest, keys.publicKey, UpdateError(Kind::checksum, kChecksumSentence)},
      {"flipped with a matching digest", flipped, matchingDigest, keys.publicKey,
       UpdateError(Kind::signature, kReleaseKeySentence)},
      {"another key's signature", archive, otherSigner, keys.publicKey,
       UpdateError(Kind::signature, kReleaseKeySentence)},
      {"signature not base64", archive, notBase64, keys.publicKey, UpdateError(Kind::signature, kReleaseKeySentence)},
      {"empty key", archive, manifest, QString(), UpdateError(Kind::signature, kNoKeySentence)},
      {"key not base64", archive, manifest, QStringLiteral("not a key at all, certainly not base64!!!!="),
       UpdateError(Kind::signature, kNoKeySentence)},
      {"key of 31 bytes", archive, manifest, QString::fromLatin1(QByteArray(31, 'k').toBase64()),
       UpdateError(Kind::signature, kNoKeySentence)},
      {"key with a line break", archive, manifest, keys.publicKey.left(20) + QLatin1Char('\n') + keys.publicKey.mid(20),
       UpdateError(Kind::signature, kNoKeySentence)},
      {"key of zeros", archive, manifest, QString::fromLatin1(QByteArray(32, '\0').toBase64()),
       UpdateError(Kind::signature, kNoKeySentence)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(verifyError(c.archive, c.manifest, c.key), c.error) << c.what;
  // The rows above compare with what sizeMismatch itself returns, so its wording and the order of
  // its two numbers are pinned here.
  EXPECT_EQ(size.message(), QStringLiteral("The download has %1 bytes instead of %2, so it is not installed.")
                                .arg(archive.size() - 1)
                                .arg(archive.size()));
}

// The published test key is built in only where the build asks for it for
// tests; any other build has the maintainer's key, or none and refuses a
// release signed with the test key.
TEST(UpdateVerifier, TheBuiltInKeyIsTheTestKeyOnlyInATestBuild) {
  // The file holds the secret as base64 text; trimming drops the line end around it.
  const QByteArray secret = QByteArray::fromBase64(
      readFile(QStringLiteral(VANTORELL_TEST_FIXTURES "/update/test-release-key.secret")).trimmed());
  // This has to come before the key is derived: libsodium takes a bare pointer and reads a whole
  // secret key from it, so an absent or short file would make it read past the end of the array.
  ASSERT_EQ(secret.size(), 64);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // The public half is derived from the secret, so there is no second copy of it to keep in step
  // with the fixture.
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char *>(secret.constData()));
  const QString testKey = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pk), sizeof pk).toBase64());
  const QByteArray archive = "a release";
  const UpdateManifest signedByTestKey = manifestFor(archive, KeyPair{testKey, secret});
  // An ordinary condition instead of the preprocessor, so both halves are compiled in every build
  // and only one of them runs.
  if (VANTORELL_UPDATE_TEST_KEY_BUILD) {
    EXPECT_EQ(UpdateConfig::publicKey(), testKey);
    EXPECT_NO_THROW(UpdateVerifier::verify(archive, signedByTestKey, UpdateConfig::publicKey()));
    return;
  }
  EXPECT_EQ(UpdateConfig::publicKey(), QStringLiteral(VANTORELL_UPDATE_RELEASE_KEY));
  // With no key built in, even a correctly signed release is refused, and with the no-key sentence
  // rather than the one about a wrong signature.
  if (UpdateConfig::publicKey().isEmpty()) {
    EXPECT_EQ(verifyError(archive, signedByTestKey, UpdateConfig::publicKey()),
              UpdateError(UpdateError::Kind::signature, kNoKeySentence));
  }
}

TEST(UpdateVerifier, InspectsTheUnpackedBundleAgainstManifestAndRunningCopy) {
  struct Case {
    const char *what;
    // Applied to a freshly made, acceptable bundle just before it is inspected, so a row describes
    // only what differs from a good release.
    std::function<void(const QString &app)> change;
    std::optional<UpdateError> error;
  };
  const QString plistPath = QStringLiteral("/Contents/Info.plist");
  // Returns a change that replaces the whole Info.plist with the given strings, so leaving a pair
  // out of the list makes that key missing. The inner lambda captures by value because it runs
  // long after this call has returned.
  auto plistWith = [plistPath](QList<std::pair<QString, QString>> strings, QString extra = QString()) {
    return [plistPath, strings, extra](const QString &app) { writeFile(app + plistPath, infoPlist(strings, extra)); };
  };
  // The pairs are kept apart so that a row can leave one out, or reuse its key through `first`
  // with another value.
  const std::pair<QString, QString> id{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.kelvra.vantorell")};
  const std::pair<QString, QString> version{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.0")};
  const std::pair<QString, QString> build{QStringLiteral("CFBundleVersion"), QStringLiteral("202611011200")};
  const UpdateError noProgram(Kind::bundle, QStringLiteral("The downloaded app has no program inside."));
  const UpdateError notHere(
      Kind::architecture,
      QStringLiteral("The downloaded app doesn't run on this computer's architecture, so it is not installed."));
  const UpdateError noPlist(Kind::bundle, QStringLiteral("The downloaded app has no Info.plist."));
  // Differs from the host on any computer: x86-64 on an ARM64 host, ARM64 on every other.
  const uint16_t foreign = UpdateVerifier::hostMachine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const QString exe = QStringLiteral("/Contents/MacOS/Vantorell");

  // Some rows look nearly right. The quoted build has the announced digits, but the quotes count
  // as part of the value. "../MacOS/Vantorell" would lead back to the real program, yet a name
  // with a path in it counts as no program. A script is executable, but as the main program it is
  // refused for its architecture, having no ELF header.
  const Case cases[] = {
      {"as announced", [](const QString &) {}, std::nullopt},
      {"no Info.plist", [plistPath](const QString &app) { QFile::remove(app + plistPath); }, noPlist},
      {"binary Info.plist", [plistPath](const QString &app) { writeFile(app + plistPath, "bplist00\x01\x02"); },
       noPlist},
      {"another app", plistWith({{id.first, QStringLiteral("com.example.other")}, version, build}),
       UpdateError(Kind::bundle,
                   QStringLiteral("The download is a different app (com.example.other), so it is not installed."))},
      {"no identifier", plistWith({version, build}),
       UpdateError(Kind::bundle,
                   QStringLiteral("The download is a different app (no bundle identifier), so it is not installed."))},
      {"another build", plistWith({id, version, {build.first, QStringLiteral("202611011201")}}),
       UpdateError(
           Kind::bundle,
           QStringLiteral(
               "The downloaded app is build 202611011201, not 202611011200 as announced, so it is not installed."))},
      {"no build", plistWith({id, version}),
       UpdateError(
           Kind::bundle,
           QStringLiteral("The downloaded app is build ?, not 202611011200 as announced, so it is not installed."))},
      {"quoted build", plistWith({id, version, {build.first, QStringLiteral("\"202611011200\"")}}),
       UpdateError(Kind::bundle, QStringLiteral("The downloaded app is build \"202611011200\", not 202611011200 as "
                                                "announced, so it is not installed."))},
      {"another version", plistWith({id, {version.first, QStringLiteral("1.2.1")}, build}),
       UpdateError(Kind::bundle,
                   QStringLiteral("The downloaded app's version doesn't match the release information (1.2.0)."))},
      {"no program", [exe](const QString &app) { QFile::remove(app + exe); }, noProgram},
      {"program not executable",
       [exe](const QString &app) {
         // The file stays in place and loses only its permission to run, so this differs from the
         // row where it is removed.
         QFile::setPermissions(app + exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
       },
       noProgram},
      {"program named by a path",
       plistWith({id, version, build, {QStringLiteral("CFBundleExecutable"), QStringLiteral("../MacOS/Vantorell")}}),
       noProgram},
      {"program for another machine",
       [exe, foreign](const QString &app) { writeFile(app + exe, elfHeader(foreign), kExecutable); }, notHere},
      {"a script", [exe](const QString &app) { writeFile(app + exe, "#!/bin/sh\nexit 0\n", kExecutable); }, notHere},
  };
  // Each row gets its own directory, deleted at the end of the iteration, so no change carries
  // over to the next.
  for (const Case &c : cases) {
    QTemporaryDir dir;
    const QString app = makeBundle(dir.path());
    c.change(app);
    const std::optional<UpdateError> error = inspectError(app);
    EXPECT_EQ(error, c.error) << c.what << ": " << (error ? error->what() : "accepted");
  }
}

// A program that loads a library built for another computer can't start:
// every program and library of the bundle is held to this computer's class,
// byte order and machine before the release is called ready.
TEST(UpdateVerifier, EveryProgramAndLibraryOfTheBundleMustBeForThisComputer) {
  const UpdateVerifier::ElfTarget host = UpdateVerifier::hostTarget();
  // Builds a file whose header claims the given target. What follows the header is filler and no
  // real program, so acceptance can rest only on the header fields.
  auto elf = [](UpdateVerifier::ElfTarget target) {
    QByteArray head = elfHeader(0);
    head[EI_CLASS] = char(target.elfClass);
    head[EI_DATA] = char(target.byteOrder);
    const bool big = target.byteOrder == ELFDATA2MSB;
    // The machine is a two-byte field at offset 18, stored in the byte order the header declares.
    // EM_X86_64 is 62, so it becomes 3E 00 in little-endian and 00 3E in big-endian.
    head[18] = char(big ? target.machine >> 8 : target.machine & 0xff);
    head[19] = char(big ? target.machine & 0xff : target.machine >> 8);
    return head + QByteArray(2000, 'x');
  };
  // Each of the three targets differs from the host in exactly one field, so a check that skipped
  // class, byte order or machine would let one of them through.
  UpdateVerifier::ElfTarget foreignMachine = host;
  foreignMachine.machine = host.machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  UpdateVerifier::ElfTarget otherClass = host;
  otherClass.elfClass = host.elfClass == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
  UpdateVerifier::ElfTarget otherOrder = host;
  otherOrder.byteOrder = host.byteOrder == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
  const QString here = UpdateVerifier::architectureName(host);
  const QString library = QStringLiteral("Contents/Frameworks/libqx.so.1");
  // The expected refusal names the file by its path inside the bundle, without a leading slash,
  // then what it was built for and what this computer is.
  auto builtFor = [here](const QString &path, const UpdateVerifier::ElfTarget &target) {
    return UpdateError(Kind::architecture,
                       QStringLiteral("The downloaded app's “") + path + QStringLiteral("” is built for ") +
                           UpdateVerifier::architectureName(target) + QStringLiteral(", not for this computer (") +
                           here + QStringLiteral("), so it is not installed."));
  };

  struct Case {
    const char *what;
    QList<std::pair<QString, QByteArray>> files;
    std::optional<UpdateError> error;
  };
  // Files without the ELF magic are passed over, including the text that begins with the letters
  // ELF but lacks the 0x7f byte. The damaged header has the magic but the impossible class 7, so
  // it is refused instead of being taken for data. Its literal is split after \x7f because the E
  // would otherwise be read as another hex digit. In the last row z.so is written first, but
  // Contents/Frameworks sorts before Contents/Resources, so the library is named.
  const Case cases[] = {
      {"libraries and helpers for this computer, and files that are no programs",
       {{library, elf(host)},
        {QStringLiteral("Contents/MacOS/vantorell-helper"), elf(host)},
        {QStringLiteral("Contents/Resources/start.sh"), "#!/bin/sh\nexit 0\n"},
        {QStringLiteral("Contents/Resources/empty"), QByteArray()},
        {QStringLiteral("Contents/Resources/ELF notes.txt"), "ELF is a file format\n"}},
       std::nullopt},
      {"a library for another machine", {{library, elf(foreignMachine)}}, builtFor(library, foreignMachine)},
      {"a library of the other class", {{library, elf(otherClass)}}, builtFor(library, otherClass)},
      {"a library of the other byte order", {{library, elf(otherOrder)}}, builtFor(library, otherOrder)},
      {"a program deep in the resources",
       {{QStringLiteral("Contents/Resources/tools/bin/convert"), elf(foreignMachine)}},
       builtFor(QStringLiteral("Contents/Resources/tools/bin/convert"), foreignMachine)},
      {"a damaged header",
       {{library, QByteArray("\x7f"
                             "ELF\x07\x01",
                             6) +
                      QByteArray(58, '\0')}},
       UpdateError(Kind::architecture, QStringLiteral("The downloaded app's “") + library +
                                           QStringLiteral("” isn't a program for this computer (") + here +
                                           QStringLiteral("), so it is not installed."))},
      {"two foreign files: the first by path is named",
       {{QStringLiteral("Contents/Resources/z.so"), elf(foreignMachine)}, {library, elf(otherClass)}},
       builtFor(library, otherClass)},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    const QString app = makeBundle(dir.path());
    for (const auto &[path, bytes] : c.files)
      ASSERT_TRUE(writeFile(app + QLatin1Char('/') + path, bytes)) << c.what;
    const std::optional<UpdateError> error = inspectError(app);
    EXPECT_EQ(error, c.error) << c.what << ": " << (error ? error->what() : "accepted");
  }

  // A link to a library is not followed: the library itself is checked.
  QTemporaryDir dir;
  const QString app = makeBundle(dir.path());
  ASSERT_TRUE(writeFile(app + QStringLiteral("/Contents/Frameworks/libqx.so.1.2.0"), elf(foreignMachine)));
  // The link's target is relative to its own directory, Frameworks. The link's name sorts before
  // the library's, so if links were followed the error would name the link.
  ASSERT_TRUE(QFile::link(QStringLiteral("libqx.so.1.2.0"), app + QLatin1Char('/') + library));
  try {
    // Called directly, without a manifest or a running copy, since only the walk over the bundle's
    // files matters here.
    UpdateVerifier::checkPrograms(app);
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError &error) {
    EXPECT_EQ(error, builtFor(QStringLiteral("Contents/Frameworks/libqx.so.1.2.0"), foreignMachine));
  }
}

// Architectures as people write them, the class and byte order named only
// where they differ from this computer's.
TEST(UpdateVerifier, ArchitecturesAreNamedAsPeopleWriteThem) {
  const UpdateVerifier::ElfTarget host = UpdateVerifier::hostTarget();
  // On a 32-bit or big-endian host other rows would gain or lose the words for class and byte
  // order, so the table holds only for this kind of computer.
  if (host.elfClass != ELFCLASS64 || host.byteOrder != ELFDATA2LSB)
    GTEST_SKIP() << "the names below are those seen from a 64-bit little-endian computer";
  const struct {
    UpdateVerifier::ElfTarget target;
    const char *name;
  } cases[] = {
      {{ELFCLASS64, ELFDATA2LSB, EM_X86_64}, "x86-64"},
      {{ELFCLASS64, ELFDATA2LSB, EM_AARCH64}, "ARM64"},
      {{ELFCLASS32, ELFDATA2LSB, EM_386}, "32-bit x86"},
      {{ELFCLASS32, ELFDATA2LSB, EM_ARM}, "32-bit ARM"},
      {{ELFCLASS64, ELFDATA2MSB, EM_PPC64}, "big-endian POWER"},
      {{ELFCLASS32, ELFDATA2MSB, EM_PPC}, "32-bit big-endian PowerPC"},
      {{ELFCLASS64, ELFDATA2LSB, 9999}, "another processor (ELF machine 9999)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(UpdateVerifier::architectureName(c.target), QString::fromUtf8(c.name)) << c.name;
  // On Linux this path is the running test program, which must have been built for this computer.
  // 64 bytes are the whole header of a 64-bit ELF file, and the skip above rules out other
  // classes.
  EXPECT_EQ(UpdateVerifier::elfTarget(readFile(QStringLiteral("/proc/self/exe")).left(64)), host);
}

// An equal build is enough for a refusal. Bundle and manifest agree on version and build, so the
// comparison with the running copy is all that is left to object. inspectError can't be used, as
// it announces a later build.
TEST(UpdateVerifier, RefusesABundleNoNewerThanTheRunningCopy) {
  QTemporaryDir dir;
  const QString app = makeBundle(dir.path(), QStringLiteral("1.2.0"), QStringLiteral("202610010000"));
  UpdateManifest manifest;
  manifest.version = QStringLiteral("1.2.0");
  manifest.build = 202610010000LL;
  try {
    UpdateVerifier::inspect(app, manifest, runningApp());
    ADD_FAILURE();
  } catch (const UpdateError &error) {
    EXPECT_EQ(error, UpdateError(Kind::downgrade, QStringLiteral("The downloaded app (build 202610010000) isn't newer "
                                                                 "than this copy (build 202610010000).")));
  }
}

TEST(UpdateVerifier, MachOHeadersNameTheirProcessors) {
  // Writes each word with its highest byte first, as universal headers are stored: 0xCAFEBABE
  // becomes CA FE BA BE. The cast to char keeps the low eight bits of the shifted word.
  auto be = [](std::initializer_list<uint32_t> words) {
    QByteArray bytes;
    for (uint32_t w : words)
      for (int shift : {24, 16, 8, 0})
        bytes += char(w >> shift);
    return bytes;
  };
  // The same with the lowest byte first, as thin headers for these processors are stored:
  // 0xFEEDFACF becomes CF FA ED FE.
  auto le = [](std::initializer_list<uint32_t> words) {
    QByteArray bytes;
    for (uint32_t w : words)
      for (int shift : {0, 8, 16, 24})
        bytes += char(w >> shift);
    return bytes;
  };
  // Mach-O marks a 64-bit processor by adding 0x01000000 to its family's number: 12 for ARM, 7 for
  // x86.
  const int32_t arm64 = 0x0100000C, x86_64 = 0x01000007;
  // Forty entries of five words each, with the processor type first and numbered from 0, so the
  // result shows where reading stops: after 16 entries, types 0 to 15.
  QByteArray fat40 = be({0xCAFEBABE, 40});
  for (int i = 0; i < 40; ++i)
    fat40 += be({uint32_t(i), 0, 0, 0, 0});
  struct Case {
    const char *what;
    QByteArray head;
    std::vector<int32_t> types;
  };
  // Entries take 20 bytes after 0xCAFEBABE but 32 after 0xCAFEBABF, so the wrong stride would miss
  // the second processor. Where two entries are announced and only the first one's type is
  // present, the second reads as 0. An unrecognised, 32-bit or cut-off header gives an empty list
  // and no exception.
  const Case cases[] = {
      {"thin arm64", le({0xFEEDFACF, uint32_t(arm64), 0}), {arm64}},
      {"universal", be({0xCAFEBABE, 2, uint32_t(x86_64), 0, 0, 0, 0, uint32_t(arm64), 0, 0, 0, 0}), {x86_64, arm64}},
      {"universal, 64-bit entries",
       be({0xCAFEBABF, 2, uint32_t(x86_64), 0, 0, 0, 0, 0, 0, 0, uint32_t(arm64), 0, 0, 0, 0, 0, 0, 0}),
       {x86_64, arm64}},
      {"forty entries", fat40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"entries beyond the bytes", be({0xCAFEBABE, 2, uint32_t(arm64)}), {arm64, 0}},
      {"no entries", be({0xCAFEBABE, 0}), {}},
      {"thin 32-bit", le({0xFEEDFACE, 7, 0}), {}},
      {"short", QByteArray("\xcf\xfa\xed", 3), {}},
      {"script", "#!/bin/sh\necho\n", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UpdateVerifier::machOArchitecturesOf(c.head), c.types) << c.what;
  // A file that can't be read is an exception, unlike a readable file that is no 64-bit Mach-O
  // program, which gives an empty list.
  EXPECT_THROW(UpdateVerifier::machOArchitectures(QStringLiteral("/nonexistent/program")), UpdatePlatformError);
}

TEST(UpdateVerifier, ElfHeadersNameTheirMachine) {
  EXPECT_EQ(UpdateVerifier::elfMachine(elfHeader(EM_AARCH64)), EM_AARCH64);
  // Byte 5 is the byte order, and 2 means big-endian. EM_PPC64 is 21 and goes into the second byte
  // of the field; read as little-endian it would come out as 21 * 256 = 5376.
  QByteArray bigEndian = elfHeader(0);
  bigEndian[5] = 2;
  bigEndian[18] = 0;
  bigEndian[19] = char(EM_PPC64);
  EXPECT_EQ(UpdateVerifier::elfMachine(bigEndian), EM_PPC64);
  // Only the four magic bytes: the data ends before the machine field at offset 18, so there is no
  // answer.
  EXPECT_EQ(UpdateVerifier::elfMachine("\x7f"
                                       "ELF"),
            std::nullopt);
  EXPECT_EQ(UpdateVerifier::elfMachine(QByteArray(64, 'x')), std::nullopt);
  // The magic and the machine are intact, but class 0 is neither 32-bit nor 64-bit, which is
  // enough to give no machine at all.
  QByteArray noClass = elfHeader(EM_X86_64);
  noClass[EI_CLASS] = 0;
  EXPECT_EQ(UpdateVerifier::elfMachine(noClass), std::nullopt);
  EXPECT_EQ(UpdateVerifier::elfMachine(readFile(QStringLiteral("/proc/self/exe")).left(64)),
            UpdateVerifier::hostMachine());
}

TEST(UpdateVerifier, ToolFailuresCarryTheirComplaint) {
  const QString sentence = QStringLiteral("The download couldn't be unpacked");
  // Output on stdout with exit status 0 is no failure.
  EXPECT_NO_THROW(
      UpdateVerifier::runTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out")}, sentence));
  struct Case {
    const char *script;
    QString message;
  };
  // The complaint is taken from stderr with surrounding white space removed, and goes between the
  // sentence and the full stop: "damaged" and a line break become ": damaged.". If only white
  // space is left, the sentence stands alone. In the last row the shell kills itself, so ending by
  // a signal counts as a failure like a nonzero exit status.
  const Case cases[] = {
      {"exit 1", sentence + QStringLiteral(".")},
      {"printf 'damaged\\n' >&2; exit 3", sentence + QStringLiteral(": damaged.")},
      {"printf '  \\n' >&2; kill -9 $$", sentence + QStringLiteral(".")},
  };
  for (const Case &c : cases) {
    try {
      UpdateVerifier::runTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)},
                              sentence);
      ADD_FAILURE() << c.script;
    } catch (const UpdateError &error) {
      EXPECT_EQ(error, UpdateError(Kind::install, c.message)) << c.script;
    }
  }
  // A tool that can't be started at all is reported as UpdatePlatformError, since there is no exit
  // status or complaint to put into the sentence.
  EXPECT_THROW(UpdateVerifier::runTool(QStringLiteral("/nonexistent/tool"), {}, sentence), UpdatePlatformError);
}
