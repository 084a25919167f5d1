// The update sections: release manifests and rules, verification of a
// release signed with a key made for this run, and installing it into a
// folder of its own. Nothing here reaches the network, the application
// folders or the Trash.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestFolder.h"
#include "selftest/SelfTestSections.h"

#include "platform/PropertyList.h"
#include "update/BundleReplacement.h"
#include "update/InstallLocation.h"
#include "update/SemanticVersion.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateError.h"
#include "update/UpdateInstallerOptions.h"
#include "update/UpdateRules.h"
#include "update/UpdateVerifier.h"
#include "update/Updater.h"
#include "update/ZipWriter.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <array>

namespace vantorell {

namespace {

// Made once from the installer's constant, so the fixtures carry the same identifier the installer
// uses.
const QString &selfTestAppId() {
  static const QString id = QString::fromLatin1(UpdateInstaller::kBundleIdentifier);
  return id;
}

// Base64 of 64 bytes of 7: satisfies the signature's form, signs nothing.
QString selfTestFixtureSignature() { return QString::fromLatin1(QByteArray(64, 7).toBase64()); }

// The one arg() call fills the placeholders in a single pass; %2 is used for both the archive's
// and the disk image's signature. The blank note and the unknown "future" field are there for the
// decoding check. Other checks edit this text by exact match, so changing its spacing or the order
// of its fields can break them.
QString selfTestFixtureManifest() {
  const QString signature = selfTestFixtureSignature();
  return QStringLiteral(R"({"app":"Vantorell","version":"1.2.0","build":202611011200,"minimumSystemVersion":"14.0",)"
                        R"("architectures":["arm64"],)"
                        "\n "
                        R"("url":"/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip","size":4823123,"sha256":"%1",)"
                        R"("signature":"%2",)"
                        "\n "
                        R"("publishedAt":"2026-11-01T12:00:00Z","notes":["Faster listing", " "],"critical":true,)"
                        R"("displayName":"Vantorell",)"
                        "\n "
                        R"("dmg":{"url":"/mac-apps/vantorell/1.2.0/vantorell-1.2.0.dmg","size":5000000,)"
                        R"("sha256":"%3","signature":"%2"},"future":1})")
      .arg(QStringLiteral("0f").repeated(32), signature, QStringLiteral("1a").repeated(32));
}

// A release that the rules accept against running(): the build and version are higher, the minimum
// system is lower and the architecture is this machine's. Checks change a copy of it, so a refusal
// can be put down to the changed field. The size and checksum have the right form but belong to no
// archive.
UpdateManifest selfTestBaseRelease() {
  UpdateManifest manifest;
  manifest.app = QStringLiteral("Vantorell");
  manifest.version = QStringLiteral("1.2.0");
  manifest.build = 202611011200;
  manifest.minimumSystemVersion = QStringLiteral("14.0");
  manifest.architectures = {UpdateRules::machineArchitecture()};
  manifest.url = QStringLiteral("/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip");
  manifest.size = 5;
  manifest.sha256 = QStringLiteral("ab").repeated(32);
  manifest.signature = selfTestFixtureSignature();
  return manifest;
}

// The kind of the refusal, or none when the rules answer (with an address
// or without).
std::optional<UpdateError::Kind> selfTestRefusal(const UpdateManifest &manifest, const QUrl &base) {
  // A foreign exception also ends as none, so none alone doesn't prove that a release was
  // accepted. The checks for acceptance therefore ask selfTestAddress() as well.
  try {
    UpdateRules::evaluate(manifest, SelfTestSections::running(), base);
  } catch (const UpdateError &error) {
    return error.kind();
  } catch (...) {
  }
  return std::nullopt;
}

// None stands both for a refusal and for a release that isn't offered. Where the difference
// matters, selfTestRefusal() tells the two apart.
std::optional<QUrl> selfTestAddress(const UpdateManifest &manifest, const QUrl &base) {
  try {
    return UpdateRules::evaluate(manifest, SelfTestSections::running(), base);
  } catch (...) {
    return std::nullopt;
  }
}

// Starts from a fresh base release on each call, so one check's change can't leak into the next.
template <class Change> UpdateManifest selfTestChanged(Change &&change) {
  UpdateManifest manifest = selfTestBaseRelease();
  change(manifest);
  return manifest;
}

// Gives 64 lower-case hex digits, the form the manifest's checksum has.
QString selfTestDigest(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An Ed25519 key pair that lives only in memory. Copying is forbidden so that no second copy of
// the secret key escapes the wipe in the destructor.
struct SelfTestKeyPair {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  bool made = false;

  // sodium_init() answers 0 the first time and 1 when the library is already set up, so both count
  // as success. The key functions are called only after it, and `made` stays false if either step
  // fails.
  SelfTestKeyPair() { made = sodium_init() >= 0 && crypto_sign_keypair(publicKey.data(), secretKey.data()) == 0; }
  // sodium_memzero() is used because a plain memset() just before the object dies may be optimized
  // away.
  ~SelfTestKeyPair() { sodium_memzero(secretKey.data(), secretKey.size()); }
  SelfTestKeyPair(const SelfTestKeyPair &) = delete;
  SelfTestKeyPair &operator=(const SelfTestKeyPair &) = delete;

  // The Base64 text of the raw key, as the verifier takes it. Without a key pair the text is
  // empty, and so is the one from sign().
  QString publicText() const {
    return made ? QString::fromLatin1(
                      QByteArray(reinterpret_cast<const char *>(publicKey.data()), qsizetype(publicKey.size()))
                          .toBase64())
                : QString();
  }
  QString sign(QByteArrayView bytes) const {
    // A detached signature leaves the signed bytes as they are. Its length is fixed at
    // crypto_sign_BYTES, so the length output can be null.
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    if (!made || crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char *>(bytes.data()),
                                      static_cast<unsigned long long>(bytes.size()), secretKey.data()) != 0)
      return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(signature.data()), qsizetype(signature.size())).toBase64());
  }
};

// The kind an operation throws, or none when it returns.
template <class Call> std::optional<UpdateError::Kind> selfTestKindOf(Call &&call) {
  // None means that the call returned normally. Unlike in selfTestRefusal(), a foreign exception
  // gives a value here, so a check that expects success fails on it.
  try {
    call();
  } catch (const UpdateError &error) {
    return error.kind();
  } catch (...) {
    return UpdateError::Kind::install; // anything else is no verdict of the checks
  }
  return std::nullopt;
}

// Reads the build back from the disk, which shows which of two bundles now sits at a path. It is
// none when the property list can't be read or has no build.
std::optional<QString> selfTestBuildOf(const QString &bundle) {
  const std::optional<PropertyList> plist =
      PropertyList::read(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")));
  return plist ? plist->text(QStringLiteral("CFBundleVersion")) : std::nullopt;
}

} // namespace

const InstalledApp &SelfTestSections::running() {
  // The base release (1.2.0, build 202611011200, system 14.0) is measured against these values.
  // Raising the version or build here can turn the "newer" fixtures into old ones, and the system
  // 27.0.1 must stay between the 14.0 and 28.0 used by the checks.
  static const InstalledApp app{selfTestAppId(), QStringLiteral("1.1.0"), 202610010000, {27, 0, 1}};
  return app;
}

// Writes just what the checks read: a property list with the identity and versions, and a program
// file. The bundle's name is fixed, so two fakes in the same folder would be one bundle; callers
// give each its own folder.
QString SelfTestSections::fakeApp(const QString &folder, qint64 build, const QString &version,
                                  const QString &identifier) {
  const QString bundle = QDir(folder).filePath(QString::fromLatin1(UpdateInstaller::kBundleName));
  QDir().mkpath(QDir(bundle).filePath(QStringLiteral("Contents/MacOS")));
  // QSaveFile writes to a temporary file that takes the real name at commit(). Without the commit
  // the property list would never appear.
  QSaveFile plist(QDir(bundle).filePath(QStringLiteral("Contents/Info.plist")));
  if (plist.open(QIODevice::WriteOnly)) {
    // Keys and values are escaped, so a "&" or "<" in an argument can't break the XML.
    const auto entry = [](const QString &key, const QString &value) {
      return QStringLiteral("\t<key>%1</key>\n\t<string>%2</string>\n").arg(key.toHtmlEscaped(), value.toHtmlEscaped());
    };
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                        "<plist version=\"1.0\">\n<dict>\n") +
                         entry(QStringLiteral("CFBundleIdentifier"), identifier) +
                         entry(QStringLiteral("CFBundleVersion"), QString::number(build)) +
                         entry(QStringLiteral("CFBundleShortVersionString"), version) +
                         entry(QStringLiteral("CFBundleExecutable"), QStringLiteral("Vantorell")) +
                         entry(QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")) +
                         QStringLiteral("</dict>\n</plist>\n");
    plist.write(text.toUtf8());
    plist.commit();
  }
  // A real system program gives the bundle an executable for this machine. The name must match
  // CFBundleExecutable above. QFile::copy() doesn't overwrite, so a program already there is kept.
  QFile::copy(QStringLiteral("/usr/bin/true"), QDir(bundle).filePath(QStringLiteral("Contents/MacOS/Vantorell")));
  return bundle;
}

// The first checks edit the manifest's text and decode it; the later ones skip decoding, change
// one or two fields of the base release and ask the rules for their verdict.
void SelfTestSections::manifestRules(SelfTest &test) {
  using Kind = UpdateError::Kind;
  const QString fixture = selfTestFixtureManifest();
  const QUrl site = UpdateConfig::builtInBaseURL();
  // Only used to build addresses, so nothing has to listen on this port.
  const QUrl local(QStringLiteral("http://127.0.0.1:8765"));
  const QString path = QStringLiteral("/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip");

  // Of the two notes just "Faster listing" may remain, as the blank one is dropped. The
  // publication date must also parse as an ISO date.
  test.check(QStringLiteral("manifest decodes (unknown fields ignored)"), [&] {
    const std::optional<UpdateManifest> m = UpdateManifest::decode(fixture.toUtf8());
    return m && m->build == 202611011200 && m->size == 4823123 &&
           m->notes == QStringList{QStringLiteral("Faster listing")} && m->critical && m->publishedAt &&
           QDateTime::fromString(*m->publishedAt, Qt::ISODate).isValid() &&
           m->displayName == QStringLiteral("Vantorell") && m->dmg && m->dmg->size == 5000000;
  });
  test.check(QStringLiteral("manifest without signature is refused"), [&] {
    QString text = fixture;
    // The trailing comma makes this match the archive's signature and not the disk image's, which
    // is followed by a closing brace.
    const QString run = QStringLiteral("\"signature\":\"%1\",").arg(selfTestFixtureSignature());
    const qsizetype at = text.indexOf(run);
    // If the text isn't found, the manifest stays complete and still decodes, so the check fails
    // instead of passing for nothing.
    if (at >= 0)
      text.remove(at, run.size());
    return !UpdateManifest::decode(text.toUtf8()).has_value();
  });
  // The build number occurs once in the fixture. Quoting it keeps the JSON well formed and changes
  // only the type of the value.
  test.check(QStringLiteral("manifest build must be a number"), [&] {
    QString text = fixture;
    text.replace(QStringLiteral("202611011200"), QStringLiteral("\"202611011200\""));
    return !UpdateManifest::decode(text.toUtf8()).has_value();
  });
  // Each version must be strictly below the next. The list includes pairs that comparing as text
  // gets wrong, beta.2 before beta.10 and 1.9.9 before 1.10.0, and a pre-release before its
  // release.
  test.check(QStringLiteral("semantic version order"), [] {
    std::vector<SemanticVersion> versions;
    for (const char *text : {"1.0.0-beta.2", "1.0.0-beta.10", "1.0.0", "1.0.1", "1.1.0", "1.9.9", "1.10.0", "2.0.0"})
      if (const auto version = SemanticVersion::parse(QString::fromLatin1(text)))
        versions.push_back(*version);
    // A text that didn't parse would drop out of the list and its neighbours could still be in
    // order, so the count is checked first.
    if (versions.size() != 8)
      return false;
    for (std::size_t i = 0; i + 1 < versions.size(); ++i)
      if (!(versions[i] < versions[i + 1]))
        return false;
    return true;
  });
  // Covers too few and too many parts, letters, an empty pre-release, a "v" prefix, an empty part,
  // a minus sign and a trailing space.
  test.check(QStringLiteral("malformed versions are rejected"), [] {
    for (const char *text : {"1.0", "1.0.0.0", "a.b.c", "1.0.0-", "", "v1.0.0", "1..0", "-1.0.0", "1.0.0 "})
      if (SemanticVersion::parse(QString::fromLatin1(text)))
        return false;
    return true;
  });
  // Missing parts count as zero: 14 isn't lower than 14.0.0, while 14.0.0 is lower than 14.1.
  test.check(QStringLiteral("C library version comparison"), UpdateRules::isLower({14, 0, 0}, {14, 1}) &&
                                                                 !UpdateRules::isLower({27, 0, 1}, {14, 0}) &&
                                                                 !UpdateRules::isLower({14}, {14, 0, 0}));
  test.check(QStringLiteral("feed url"), UpdateDownloader::manifestURL(site).toString() ==
                                             site.toString() + QStringLiteral("/mac-apps/vantorell/latest.json"));
  test.check(QStringLiteral("release url relative to kelvra"), [&] {
    const UpdateManifest release = selfTestBaseRelease();
    const std::optional<QUrl> url = selfTestAddress(release, site);
    return !selfTestRefusal(release, site) && url && url->toString() == site.toString() + path;
  });
  // The same release is evaluated against another base, so the address must come from the base
  // passed in and not from the built-in one.
  test.check(QStringLiteral("release url follows VANTORELL_BASE_URL"), [&] {
    const UpdateManifest release = selfTestBaseRelease();
    const std::optional<QUrl> url = selfTestAddress(release, local);
    return !selfTestRefusal(release, local) && url && url->toString() == local.toString() + path;
  });
  // A full address is refused even on the site itself. "//example.org/x.zip" starts with a slash
  // but names another host, and the last one is on the site but is no zip.
  test.check(QStringLiteral("only site-relative zip urls"), [&] {
    for (const QString &url :
         {site.toString() + path, QStringLiteral("https://example.org/x.zip"), QStringLiteral("//example.org/x.zip"),
          QStringLiteral("/mac-apps/vantorell/latest.json")})
      if (selfTestRefusal(selfTestChanged([&](UpdateManifest &m) { m.url = url; }), site) != Kind::malformed)
        return false;
    return true;
  });
  test.check(QStringLiteral("release for another app is refused"),
             selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.app = QStringLiteral("Otherapp"); }), site) ==
                 Kind::wrongApp);
  test.check(QStringLiteral("release for another architecture is refused"),
             selfTestRefusal(selfTestChanged([](UpdateManifest &m) {
                               // Picks whichever architecture this machine doesn't have, so the
                               // check means the same on both. The second half expects an empty
                               // list to be refused too, not read as "runs everywhere".
                               m.architectures = {UpdateRules::machineArchitecture() == QLatin1String("arm64")
                                                      ? QStringLiteral("x86_64")
                                                      : QStringLiteral("arm64")};
                             }),
                             site) == Kind::architecture &&
                 selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.architectures = {}; }), site) ==
                     Kind::architecture);
  // Each part breaks one field: a checksum that isn't hex, a version with two numbers instead of
  // three, and a build of zero.
  test.check(QStringLiteral("incomplete release is refused"),
             selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.sha256 = QStringLiteral("xyz"); }), site) ==
                     Kind::malformed &&
                 selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.version = QStringLiteral("1.2"); }), site) ==
                     Kind::malformed &&
                 selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.build = 0; }), site) == Kind::malformed);
  // The version is still 1.2.0 against the running 1.1.0, so this shows that a higher version
  // isn't enough when the build is equal.
  test.check(QStringLiteral("same build is not newer"),
             !selfTestAddress(selfTestChanged([](UpdateManifest &m) { m.build = 202610010000; }), site));
  test.check(QStringLiteral("older build is not offered"), !selfTestAddress(selfTestChanged([](UpdateManifest &m) {
                                                                              m.version = QStringLiteral("1.0.0");
                                                                              m.build = 202601010000;
                                                                            }),
                                                                            site));
  // Build 202612010000 is above the running 202610010000, but 1.0.5 is below 1.1.0. The two
  // contradict each other, and the rules must report that as an error instead of just offering
  // nothing.
  test.check(QStringLiteral("higher build with a lower version is a downgrade"),
             selfTestRefusal(selfTestChanged([](UpdateManifest &m) {
                               m.version = QStringLiteral("1.0.5");
                               m.build = 202612010000;
                             }),
                             site) == Kind::downgrade);
  test.check(
      QStringLiteral("release needing a newer C library"),
      selfTestRefusal(selfTestChanged([](UpdateManifest &m) { m.minimumSystemVersion = QStringLiteral("28.0"); }),
                      site) == Kind::system &&
          selfTestRefusal(
              selfTestChanged([](UpdateManifest &m) { m.minimumSystemVersion = QStringLiteral("fourteen"); }), site) ==
              Kind::malformed);
  // A build without a key is sound: it refuses every release.
  test.check(QStringLiteral("embedded update key is an Ed25519 public key"), [] {
    return UpdateConfig::publicKey().isEmpty() || UpdateVerifier::isUsableKey(UpdateConfig::publicKey());
  });
}

// Works in three stages: the bytes of an archive against the manifest, unpacked bundles against
// the manifest, and then real zip files. The manifest is signed with a key pair made on each call,
// so no stored secret key is needed.
void SelfTestSections::verification(SelfTest &test, const ArchiveVerifier &verifyGiven) {
  using Kind = UpdateError::Kind;
  // An empty function, the default argument, means the application's own verifier.
  const ArchiveVerifier verify = verifyGiven ? verifyGiven : ArchiveVerifier(&UpdateVerifier::verify);

  const SelfTestKeyPair release;
  // The pattern repeats every 256 bytes and, as 31 is odd, contains each byte value once per
  // round: 0, 31, 62 and so on, with index 9 giving 279 − 256 = 23.
  QByteArray archive(70'000, '\0');
  for (qsizetype i = 0; i < archive.size(); ++i)
    archive[i] = char((i * 31) % 256);
  // Size, checksum and signature are taken after the archive is filled; changing the archive later
  // would make them all wrong.
  UpdateManifest manifest = selfTestBaseRelease();
  manifest.size = archive.size();
  manifest.sha256 = selfTestDigest(archive);
  manifest.signature = release.sign(archive);
  const QString key = release.publicText();

  QByteArray tampered = archive;
  // Inverting a byte always changes it and keeps the length, so the size check still passes and
  // the checksum has to catch it.
  tampered[1234] = char(~tampered[1234]);
  test.check(QStringLiteral("signed release verifies"), !selfTestKindOf([&] { verify(archive, manifest, key); }));
  test.check(QStringLiteral("tampered zip fails the checksum"),
             selfTestKindOf([&] { verify(tampered, manifest, key); }) == Kind::checksum);
  // The checksum is made to fit the changed bytes, which leaves the signature as the only thing
  // that can refuse them.
  test.check(QStringLiteral("tampered zip with a matching checksum fails the signature"), [&] {
    UpdateManifest matching = manifest;
    matching.sha256 = selfTestDigest(tampered);
    return selfTestKindOf([&] { verify(tampered, matching, key); }) == Kind::signature;
  });
  test.check(QStringLiteral("wrong key fails the signature"), [&] {
    // A second real key pair has a key of the right form, so the refusal comes from the signature
    // not matching it.
    const SelfTestKeyPair other;
    return selfTestKindOf([&] { verify(archive, manifest, other.publicText()); }) == Kind::signature;
  });
  test.check(QStringLiteral("missing key refuses every update"),
             selfTestKindOf([&] { verify(archive, manifest, QString()); }) == Kind::signature);
  // The shortened archive has a wrong checksum as well. Expecting the size error fixes the order:
  // the size must be compared before the checksum.
  test.check(QStringLiteral("truncated download fails the size check"),
             selfTestKindOf([&] { verify(archive.first(archive.size() - 1), manifest, key); }) == Kind::size);

  SelfTestFolder folder =
      SelfTestFolder::make(QStringLiteral("qx-update-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  const QDir dir(folder.path());
  // None means that the bundle was accepted. The closure reads the same manifest as the checks
  // above, so its build and version are the expected ones.
  const auto inspection = [&](const QString &app) {
    return selfTestKindOf([&] { UpdateVerifier::inspect(app, manifest, running()); });
  };
  test.check(
      QStringLiteral("unpacked app matches the release"),
      !inspection(fakeApp(dir.filePath(QStringLiteral("a")), manifest.build, manifest.version, selfTestAppId())));
  // Only the identifier differs here, and only the build in the next check, so each refusal has a
  // single cause.
  test.check(QStringLiteral("unpacked app with another bundle id is refused"),
             inspection(fakeApp(dir.filePath(QStringLiteral("b")), manifest.build, manifest.version,
                                QStringLiteral("com.example.other"))) == Kind::bundle);
  test.check(QStringLiteral("unpacked app with another build is refused"),
             inspection(fakeApp(dir.filePath(QStringLiteral("c")), manifest.build + 1, manifest.version,
                                selfTestAppId())) == Kind::bundle);
  // Executables here are ELF: the program must be one for this machine.
  test.check(QStringLiteral("this machine's architecture detected"), [] {
    // The first 4096 bytes are enough because the ELF header, which names the machine, is at the
    // start of the file.
    QFile file(QStringLiteral("/usr/bin/true"));
    if (!file.open(QIODevice::ReadOnly))
      return false;
    return UpdateVerifier::elfMachine(file.read(4096)) == UpdateVerifier::hostMachine();
  });

  const QString packed =
      fakeApp(dir.filePath(QStringLiteral("zip")), manifest.build, manifest.version, selfTestAppId());
  // With keepParent the bundle's folder is itself part of the zip; without it only the folder's
  // contents are.
  const auto pack = [](const QString &bundle, const QString &zip, bool keepParent) {
    try {
      ZipWriter::writeFolder(bundle, zip, keepParent);
    } catch (...) {
      // Packing errors show as unpacking failures.
    }
  };
  // An unreadable file gives empty bytes, so a failed packing shows up when unpacking.
  const auto readAll = [](const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  pack(packed, dir.filePath(QStringLiteral("vantorell.zip")), true);
  test.check(QStringLiteral("release zip unpacks to Vantorell.app"), [&] {
    const QString app = UpdateVerifier::unpack(readAll(dir.filePath(QStringLiteral("vantorell.zip"))),
                                               dir.filePath(QStringLiteral("out")));
    return QFileInfo(app).fileName() == QStringLiteral("Vantorell.app");
  });
  // Packs the same bundle again without its folder, so the missing top folder is the one
  // difference from the zip accepted above.
  pack(packed, dir.filePath(QStringLiteral("other.zip")), false);
  test.check(QStringLiteral("zip without the app folder is refused"), [&] {
    try {
      // Unpacks into a folder of its own, so the app unpacked by the previous check can't be found
      // here by mistake.
      UpdateVerifier::unpack(readAll(dir.filePath(QStringLiteral("other.zip"))), dir.filePath(QStringLiteral("out2")));
    } catch (...) {
      return true;
    }
    return false;
  });
  folder.remove();
}

// The first two checks depend on their order: the second expects the build that the first one
// installed. The later checks work on option texts and simulated surroundings.
void SelfTestSections::install(SelfTest &test) {
  SelfTestFolder folder =
      SelfTestFolder::make(QStringLiteral("qx-install-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  const QDir dir(folder.path());
  // This folder holds nothing but the target bundle, so files left behind by the swap show up in
  // its listing.
  const QString applications = dir.filePath(QStringLiteral("Applications"));
  // Builds 100 and 200 tell the old bundle and the new one apart after the swap.
  const QString target = fakeApp(applications, 100, QStringLiteral("1.0.0"), selfTestAppId());
  const QString source = fakeApp(dir.filePath(QStringLiteral("staged")), 200, QStringLiteral("1.1.0"), selfTestAppId());
  QStringList disposed;

  test.check(QStringLiteral("update swaps the bundle and disposes of the old one"), [&] {
    bool installed = false;
    try {
      UpdateInstaller::install(
          source, target, std::nullopt,
          [&disposed](const QString &old) {
            // Stands in for moving the old bundle to the Trash. Noting the path lets the check see
            // that it was handed over exactly once.
            disposed << old;
            QDir(old).removeRecursively();
          },
          false);
      installed = true;
    } catch (...) {
    }
    // Hidden and system entries are listed too, so a leftover working folder whose name starts
    // with a dot fails the check.
    const QStringList names =
        QDir(applications).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return installed && selfTestBuildOf(target) == QStringLiteral("200") && disposed.size() == 1 &&
           names == QStringList{QStringLiteral("Vantorell.app")};
  });
  test.check(QStringLiteral("another app never replaces Vantorell"), [&] {
    // Its build and version are higher than the installed ones, so the foreign identifier is what
    // must stop it.
    const QString stranger = fakeApp(dir.filePath(QStringLiteral("stranger")), 300, QStringLiteral("9.0.0"),
                                     QStringLiteral("com.example.other"));
    bool refused = false;
    try {
      UpdateInstaller::install(
          stranger, target, std::nullopt, [](const QString &) {}, false);
    } catch (...) {
      refused = true;
    }
    // A refusal alone isn't enough: the target must still hold build 200, which shows that it
    // wasn't touched before the error.
    return refused && selfTestBuildOf(target) == QStringLiteral("200");
  });

  // The options are only turned into arguments and parsed back, so the process id and paths
  // needn't exist. A field that arguments() or parse() loses makes the comparison fail.
  UpdateInstaller::Options options;
  options.pid = 4242;
  options.source = source;
  options.target = target;
  options.trash = {dir.filePath(QStringLiteral("Downloads/Vantorell.app"))};
  options.eject = QStringLiteral("/Volumes/Vantorell");
  options.relaunch = true;
  options.credentialsOnStdin = true;
  options.log = dir.filePath(QStringLiteral("u.log"));
  options.result = dir.filePath(QStringLiteral("r.json"));
  test.check(QStringLiteral("helper arguments round-trip"),
             UpdateInstaller::Options::parse(options.arguments()) == options);
  // Both unknown options come after the known ones, and neither may change a parsed field or make
  // parse() give up.
  test.check(QStringLiteral("helper ignores options it doesn't know"),
             UpdateInstaller::Options::parse(options.arguments() << QStringLiteral("--future-option")
                                                                 << QStringLiteral("--another")) == options);
  // Source and target are present, so the missing process id is the reason for getting no options.
  test.check(
      QStringLiteral("helper needs the old app's pid"),
      !UpdateInstaller::Options::parse({QStringLiteral("--install-update"), QStringLiteral("--source"),
                                        QStringLiteral("/a"), QStringLiteral("--target"), QStringLiteral("/b")}));
  // The callback says that every folder is writable, and then the current place must be kept as it
  // is.
  test.check(QStringLiteral("updates stay in place"),
             UpdateInstaller::destination(target, [](const QString &) { return true; }) == target);
  test.check(QStringLiteral("runs from a read-only image are detected"), [] {
    // A release image mounted read-only under a removable root, and a
    // writable /opt, as /proc/self/mountinfo lists them.
    InstallLocation::Environment environment;
    // The callbacks below replace the system's answers, so the result doesn't depend on what is
    // mounted on the machine running the check.
    environment.applicationFolders = InstallLocation::defaultApplicationFolders();
    environment.removableRoots = [] {
      return QStringList{QStringLiteral("/run/media/me/"), QStringLiteral("/media/me/"), QStringLiteral("/media/"),
                         QStringLiteral("/mnt/")};
    };
    // In each line the fifth field is the mount point and the sixth its options. The image is
    // mounted with "ro" under /media/me/, while /opt is a mount of its own with "rw".
    environment.mountInfo = [] {
      return QByteArray("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                        "23 22 8:2 / /opt rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
                        "71 22 7:0 / /media/me/Vantorell ro,nosuid,nodev shared:40 - iso9660 /dev/loop0 ro\n");
    };
    environment.isWritable = [](const QString &path) { return !path.startsWith(QLatin1String("/media/")); };
    environment.bundle = QStringLiteral("/media/me/Vantorell/Vantorell.app");
    // The location is worked out from the environment as it is now; below, only the bundle's path
    // changes before the second call.
    const InstallLocation image = InstallLocation::at(environment);
    environment.bundle = QStringLiteral("/opt/Vantorell.app");
    const InstallLocation installed = InstallLocation::at(environment);
    // The volume must be the mount point, not the bundle's path inside it.
    return image.isOnDiskImage && image.volume == QStringLiteral("/media/me/Vantorell") && !installed.isOnDiskImage &&
           installed.isWritable;
  });
  test.check(QStringLiteral("restart waits for transfers"), [] {
    // The updater's own rule, over the application's services; only whether
    // a transfer runs is the check's to say.
    bool copying = false;
    // The callback holds a reference to `copying`, so changing the variable later changes the
    // answer. The variable is declared before the updater and so outlives it.
    Updater::Services services = Updater::defaultServices();
    services.transfersRunning = [&copying] { return copying; };
    const Updater updater(std::move(services));
    const std::optional<QString> idle = updater.restartBlocker();
    copying = true;
    const std::optional<QString> busy = updater.restartBlocker();
    // The same updater is asked twice, so its answer must follow the current state and not one
    // remembered from its creation.
    return !idle && busy == Updater::kCopyingSentence;
  });
  folder.remove();
}

} // namespace vantorell
