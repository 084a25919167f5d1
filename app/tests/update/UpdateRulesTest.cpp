// Release rules, archive addresses, system versions and semantic versions.
#include "update/UpdateRules.h"
#include "update/SemanticVersion.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantorell;
using Kind = UpdateError::Kind;

namespace {

InstalledApp running() {
  return InstalledApp{QStringLiteral("com.kelvra.vantorell"), QStringLiteral("1.1.0"), 202610010000LL, {27, 0, 1}};
}

UpdateManifest release() {
  UpdateManifest m;
  m.app = QStringLiteral("Vantorell");
  m.version = QStringLiteral("1.2.0");
  m.build = 202611011200LL;
  m.minimumSystemVersion = QStringLiteral("14.0");
  m.architectures = {UpdateRules::machineArchitecture()};
  m.url = QStringLiteral("/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip");
  m.size = 4823123;
  m.sha256 = QString(64, QLatin1Char('a'));
  m.signature = QString::fromLatin1(QByteArray(64, '\x07').toBase64());
  return m;
}

// A processor that is not this machine's.
QString otherArchitecture() {
  return UpdateRules::machineArchitecture() == QLatin1String("arm64") ? QStringLiteral("x86_64")
                                                                      : QStringLiteral("arm64");
}

const QUrl kSite(QStringLiteral("https://kelvra.com"));

} // namespace

TEST(UpdateRules, ANewerReleaseGivesItsArchiveOnTheBaseSite) {
  EXPECT_EQ(UpdateRules::evaluate(release(), running(), kSite),
            QUrl(QStringLiteral("https://kelvra.com/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip")));
  EXPECT_EQ(UpdateRules::evaluate(release(), running(), QUrl(QStringLiteral("http://127.0.0.1:8123/base/"))),
            QUrl(QStringLiteral("http://127.0.0.1:8123/mac-apps/vantorell/1.2.0/vantorell-1.2.0.zip")));
  UpdateManifest bigest = release();
  bigest.size = 536870912;
  EXPECT_TRUE(UpdateRules::evaluate(bigest, running(), kSite));
}

TEST(UpdateRules, AReleaseForThisMachinesArchitectureIsAcceptedAmongOthers) {
  // Releases name processors as "x86_64" and "arm64"; this machine's must be
  // listed, whatever else is.
#if defined(__x86_64__)
  EXPECT_EQ(UpdateRules::machineArchitecture(), QStringLiteral("x86_64"));
#elif defined(__aarch64__)
  EXPECT_EQ(UpdateRules::machineArchitecture(), QStringLiteral("arm64"));
#endif
  UpdateManifest both = release();
  both.architectures = {otherArchitecture(), UpdateRules::machineArchitecture()};
  EXPECT_TRUE(UpdateRules::evaluate(both, running(), kSite));
}

TEST(UpdateRules, RefusalsCarryTheirKindAndSentence) {
  const QString invalidVersion = QStringLiteral("The release information on kelvra.com has an invalid version (");
  const QString incomplete =
      QStringLiteral("The release information on kelvra.com is incomplete (size, checksum or signature).");
  struct Case {
    const char *what;
    std::function<void(UpdateManifest &, InstalledApp &)> change;
    Kind kind;
    QString message;
  };
  const Case cases[] = {
      {"another app", [](auto &m, auto &) { m.app = QStringLiteral("Vantorel"); }, Kind::wrongApp,
       QStringLiteral("The release information on kelvra.com is for “Vantorel”, not Vantorell.")},
      {"another architecture only", [](auto &m, auto &) { m.architectures = {otherArchitecture()}; },
       Kind::architecture,
       QStringLiteral(
           "Vantorell 1.2.0 on kelvra.com isn't built for this computer's architecture, so it can't be installed.")},
      {"no architectures", [](auto &m, auto &) { m.architectures.clear(); }, Kind::architecture,
       QStringLiteral(
           "Vantorell 1.2.0 on kelvra.com isn't built for this computer's architecture, so it can't be installed.")},
      {"bad version", [](auto &m, auto &) { m.version = QStringLiteral("1.2"); }, Kind::malformed,
       invalidVersion + QStringLiteral("1.2, build 202611011200).")},
      {"build 0", [](auto &m, auto &) { m.build = 0; }, Kind::malformed,
       invalidVersion + QStringLiteral("1.2.0, build 0).")},
      {"size 0", [](auto &m, auto &) { m.size = 0; }, Kind::malformed, incomplete},
      {"size over 512 MiB", [](auto &m, auto &) { m.size = 536870913; }, Kind::malformed, incomplete},
      {"digest of 63", [](auto &m, auto &) { m.sha256.chop(1); }, Kind::malformed, incomplete},
      {"digest not hex", [](auto &m, auto &) { m.sha256[3] = QLatin1Char('g'); }, Kind::malformed, incomplete},
      {"signature of 63 bytes",
       [](auto &m, auto &) { m.signature = QString::fromLatin1(QByteArray(63, '\x07').toBase64()); }, Kind::malformed,
       incomplete},
      {"signature with a line break", [](auto &m, auto &) { m.signature.insert(40, QLatin1Char('\n')); },
       Kind::malformed, incomplete},
      {"signature without padding", [](auto &m, auto &) { m.signature.chop(2); }, Kind::malformed, incomplete},
      {"absolute url", [](auto &m, auto &) { m.url = QStringLiteral("https://evil.example/v.zip"); }, Kind::malformed,
       QStringLiteral("The release's download address (https://evil.example/v.zip) isn't on kelvra.com.")},
      {"scheme-relative url", [](auto &m, auto &) { m.url = QStringLiteral("//evil.example/v.zip"); }, Kind::malformed,
       QStringLiteral("The release's download address (//evil.example/v.zip) isn't on kelvra.com.")},
      {"not a zip", [](auto &m, auto &) { m.url = QStringLiteral("/mac-apps/vantorell/latest.json"); }, Kind::malformed,
       QStringLiteral("The release's download address (/mac-apps/vantorell/latest.json) isn't on kelvra.com.")},
      {"upper-case ZIP", [](auto &m, auto &) { m.url = QStringLiteral("/v.ZIP"); }, Kind::malformed,
       QStringLiteral("The release's download address (/v.ZIP) isn't on kelvra.com.")},
      {"older version, higher build", [](auto &m, auto &) { m.version = QStringLiteral("1.0.5"); }, Kind::downgrade,
       QStringLiteral(
           "kelvra.com offers Vantorell 1.0.5, which is older than this copy (1.1.0), so it is not installed.")},
      {"newer system needed", [](auto &m, auto &) { m.minimumSystemVersion = QStringLiteral("28.0"); }, Kind::system,
       QStringLiteral("Vantorell 1.2.0 needs a newer Linux system (glibc 28.0 or later).")},
      {"unreadable system", [](auto &m, auto &) { m.minimumSystemVersion = QStringLiteral("fourteen"); },
       Kind::malformed,
       QStringLiteral("The release information on kelvra.com has an invalid C library version (fourteen).")},
  };
  for (const Case &c : cases) {
    UpdateManifest manifest = release();
    InstalledApp app = running();
    c.change(manifest, app);
    try {
      UpdateRules::evaluate(manifest, app, kSite);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const UpdateError &error) {
      EXPECT_EQ(error, UpdateError(c.kind, c.message)) << c.what << ": " << error.what();
    }
  }
}

TEST(UpdateRules, AReleaseThatIsNotNewerIsNoErrorWhateverElseItSays) {
  for (int64_t build : {202610010000LL, 202601010000LL}) {
    UpdateManifest manifest = release();
    manifest.build = build;
    manifest.version = QStringLiteral("0.9.0");
    manifest.minimumSystemVersion = QStringLiteral("fourteen");
    EXPECT_EQ(UpdateRules::evaluate(manifest, running(), kSite), std::nullopt) << build;
  }
  // The archive address is judged for every release, newer or not.
  UpdateManifest notNewer = release();
  notNewer.build = 1;
  notNewer.url = QStringLiteral("/latest.json");
  EXPECT_THROW(UpdateRules::evaluate(notNewer, running(), kSite), UpdateError);
  // A running version that does not parse skips the downgrade rule.
  InstalledApp dev = running();
  dev.version = QStringLiteral("dev");
  UpdateManifest older = release();
  older.version = QStringLiteral("1.0.5");
  EXPECT_TRUE(UpdateRules::evaluate(older, dev, kSite));
}

TEST(UpdateRules, ArchiveURLKeepsTheBaseSiteAndTakesTheQuery) {
  const QUrl base(QStringLiteral("https://user:pw@kelvra.com:8443/prefix?x=1#top"));
  EXPECT_EQ(UpdateRules::archiveURL(QStringLiteral("/a/v.zip?token=7"), base),
            QUrl(QStringLiteral("https://user:pw@kelvra.com:8443/a/v.zip?token=7")));
  EXPECT_EQ(UpdateRules::archiveURL(QStringLiteral("/a/v.zip"), base),
            QUrl(QStringLiteral("https://user:pw@kelvra.com:8443/a/v.zip")));
  try {
    UpdateRules::archiveURL(QStringLiteral("v.zip"), QUrl(QStringLiteral("http://127.0.0.1:9/")));
    ADD_FAILURE();
  } catch (const UpdateError &error) {
    EXPECT_EQ(error.message(), QStringLiteral("The release's download address (v.zip) isn't on 127.0.0.1."));
  }
}

TEST(UpdateRules, SystemVersionsAndTheirOrder) {
  using V = std::vector<int64_t>;
  EXPECT_EQ(UpdateRules::systemVersion(QStringLiteral("14")), V{14});
  EXPECT_EQ(UpdateRules::systemVersion(QStringLiteral("14.2.1")), (V{14, 2, 1}));
  EXPECT_EQ(UpdateRules::systemVersion(QStringLiteral("+14")), V{14});
  for (const char *bad : {"14.2.1.0", "", "14.", "14.x", "-1", "14..0", " 14", "99999999999999999999"})
    EXPECT_FALSE(UpdateRules::systemVersion(QString::fromLatin1(bad))) << bad;
  EXPECT_TRUE(UpdateRules::isLower({14, 0, 0}, {14, 1}));
  EXPECT_FALSE(UpdateRules::isLower({27, 0, 1}, {14, 0}));
  EXPECT_FALSE(UpdateRules::isLower({14}, {14, 0, 0}));
  EXPECT_FALSE(UpdateRules::isLower({14, 0, 0}, {14}));
}

TEST(UpdateRules, SemanticVersionsParseStrictly) {
  for (const char *good : {"1.0.0", "1.0.0-beta.2", "01.0.0", "1.0.0-a-b.c", "999999999.0.0"})
    EXPECT_TRUE(SemanticVersion::parse(QString::fromLatin1(good))) << good;
  for (const char *bad : {"1.0", "1.0.0.0", "a.b.c", "1.0.0-", "", "v1.0.0", "1..0", "-1.0.0", "1.0.0 ",
                          "1234567890.0.0", "+1.0.0", "1.0.0+build"})
    EXPECT_FALSE(SemanticVersion::parse(QString::fromLatin1(bad))) << bad;
  const auto version = SemanticVersion::parse(QStringLiteral("01.2.3-rc/1"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->description(), QStringLiteral("1.2.3-rc/1"));
}

// No real version is longer than 64 characters: a longer one is invalid
// before it names a file ("Vantorell-<version>.zip") or a line of the window.
TEST(UpdateRules, AVersionLongerThanAnyRealOneIsInvalid) {
  const QString longest = QStringLiteral("1.2.0-") + QString(58, QLatin1Char('a'));
  ASSERT_EQ(longest.size(), SemanticVersion::kLongest);
  EXPECT_TRUE(SemanticVersion::parse(longest));
  UpdateManifest manifest = release();
  manifest.version = longest;
  EXPECT_TRUE(UpdateRules::evaluate(manifest, running(), kSite));
  for (const QString &version : {longest + QLatin1Char('a'), QStringLiteral("1.2.0-") + QString(9994, QLatin1Char('9')),
                                 QStringLiteral("9.") + QString(9998, QLatin1Char('9'))}) {
    EXPECT_FALSE(SemanticVersion::parse(version)) << version.size();
    manifest.version = version;
    try {
      UpdateRules::evaluate(manifest, running(), kSite);
      ADD_FAILURE() << version.size() << " characters accepted";
    } catch (const UpdateError &error) {
      EXPECT_EQ(error.kind(), Kind::malformed) << error.what();
      EXPECT_TRUE(
          error.message().startsWith(QStringLiteral("The release information on kelvra.com has an invalid version (")))
          << error.what();
    }
  }
}

TEST(UpdateRules, SemanticVersionsAscend) {
  const char *ascending[] = {"1.0.0-beta.2", "1.0.0-beta.10", "1.0.0", "1.0.1", "1.1.0", "1.9.9", "1.10.0", "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = *SemanticVersion::parse(QString::fromLatin1(ascending[i]));
    const auto b = *SemanticVersion::parse(QString::fromLatin1(ascending[i + 1]));
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(b < a) << ascending[i + 1] << " < " << ascending[i];
    EXPECT_TRUE(a <= b && b > a && b >= a && a != b);
  }
  const auto beta = *SemanticVersion::parse(QStringLiteral("1.0.0-beta.99999999999999999999"));
  EXPECT_TRUE(*SemanticVersion::parse(QStringLiteral("1.0.0-beta.100")) < beta);
}

TEST(UpdateRules, BaseURLComesFromTheEnvironmentWhenItParses) {
  {
    vantorell::testing::ScopedEnv unset("VANTORELL_BASE_URL", std::nullopt);
    EXPECT_EQ(UpdateConfig::baseURL(), QUrl(QStringLiteral("https://kelvra.com")));
  }
  {
    vantorell::testing::ScopedEnv empty("VANTORELL_BASE_URL", QByteArray());
    EXPECT_EQ(UpdateConfig::baseURL(), QUrl(QStringLiteral("https://kelvra.com")));
  }
  vantorell::testing::ScopedEnv local("VANTORELL_BASE_URL", QByteArray("http://127.0.0.1:8123"));
  EXPECT_EQ(UpdateConfig::baseURL(), QUrl(QStringLiteral("http://127.0.0.1:8123")));
}
