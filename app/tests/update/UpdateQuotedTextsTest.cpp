// What the update site says, as the updater quotes it: a signed release
// information from a local site whose version, application name or address
// is far too long or holds characters that reorder text. Every such text is
// quoted shortened and with those characters shown, in the failure sentence
// and in the update window.
#include "LocalHttpServer.h"
#include "ReleaseFixture.h"
#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"

#include "update/UpdateDownloader.h"
#include "update/UpdatePanel.h"
#include "update/UpdateRules.h"

#include "support/RawTextWalk.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

const QByteArray kQuotedLatest = "/mac-apps/vantorell/latest.json";

// The longest shown text of the window: none may stand for more than what
// the quoting keeps.
qsizetype longestLabel(const QWidget &root) {
  qsizetype longest = 0;
  for (const QString &text : updateViewLabels(&root))
    longest = std::max(longest, text.size());
  return longest;
}

bool holdsRawControls(const QString &text) { return holdsRawText(text); }

struct QuotedCase {
  const char *what;
  std::function<void(UpdateManifest &)> change;
  Updater::Phase::Kind phase;
  QString sentence; // the failure's sentence, or the window's title
};

} // namespace

TEST(UpdateQuotedTexts, TheSiteWordsAreQuotedShortAndShowTheirControls) {
  const KeyPair keys = freshKeyPair();
  const QString nines = QStringLiteral("9.") + QString(9998, QLatin1Char('9'));
  const QString longName = QString(200, QLatin1Char('V')) + QChar(0x202E);
  const QString longPath =
      QStringLiteral("/") + QString(100, QLatin1Char('a')) + QChar(0x202E) + QStringLiteral("piz.exe");
  const std::vector<QuotedCase> cases = {
      {"a version of 10,000 characters", [&](UpdateManifest &m) { m.version = nines; }, Updater::Phase::Kind::failed,
       QStringLiteral("The release information on kelvra.com has an invalid version (9.") +
           QString(57, QLatin1Char('9')) + QStringLiteral("…, build 202611011200).")},
      {"a version whose override would reverse the sentence",
       [](UpdateManifest &m) { m.version = QStringLiteral("1.0.\u202E0"); }, Updater::Phase::Kind::failed,
       QStringLiteral("The release information on kelvra.com has an invalid version (1.0.‹U+202E›0, build "
                      "202611011200).")},
      {"a release for a long name", [&](UpdateManifest &m) { m.app = longName; }, Updater::Phase::Kind::failed,
       QStringLiteral("The release information on kelvra.com is for “") + QString(59, QLatin1Char('V')) +
           QStringLiteral("…”, not Vantorell.")},
      {"a download address that is no archive", [&](UpdateManifest &m) { m.url = longPath; },
       Updater::Phase::Kind::failed,
       QStringLiteral("The release's download address (/") + QString(58, QLatin1Char('a')) +
           QStringLiteral("…) isn't on 127.0.0.1.")},
      {"a valid version holding an override, offered",
       [](UpdateManifest &m) { m.version = QStringLiteral("1.2.0-\u202Eateb"); }, Updater::Phase::Kind::available,
       QStringLiteral("Vantorell 1.2.0-‹U+202E›ateb is available")},
      {"release notes holding overrides and line ends, offered",
       [](UpdateManifest &m) {
         m.notes = {QStringLiteral("Faster \u202Esetypoc"), QStringLiteral("\u2067two\nlines\u2029")};
       },
       Updater::Phase::Kind::available, QStringLiteral("‹U+2067›two‹U+000A›lines‹U+2029›")},
  };

  for (const QuotedCase &c : cases) {
    SCOPED_TRACE(c.what);
    LocalHttpServer site;
    UpdateManifest manifest = manifestFor("zip", keys);
    c.change(manifest);
    site.serve(kQuotedLatest, {200, manifest.encode()});

    UpdaterHarness h;
    const ScopedEnv base("VANTORELL_BASE_URL", site.url().toString().toUtf8());
    Updater::Services services = h.services();
    services.fetchManifest = &UpdateDownloader::fetchManifest;
    h.updater = std::make_unique<Updater>(services);
    Updater::setShared(h.updater.get());
    Updater &updater = *h.updater;
    updater.setInstallAutomatically(false);
    UpdatePanel panel(&updater);

    finish(updater.check(true));
    ASSERT_EQ(site.requests().size(), 1);
    ASSERT_EQ(updater.phase().kind, c.phase) << updater.phase().message.toStdString();
    const QStringList labels = updateViewLabels(&panel);
    if (c.phase == Updater::Phase::Kind::failed) {
      EXPECT_EQ(updater.phase().message, c.sentence);
      EXPECT_TRUE(h.logText().contains(c.sentence));
    }
    EXPECT_TRUE(labels.contains(c.sentence)) << labels.join(u'\n').toStdString();
    for (const QString &label : labels)
      EXPECT_FALSE(holdsRawControls(label)) << label.toStdString();
    EXPECT_LT(longestLabel(panel), 200);
  }
}

// The host of the address the site names is quoted as well: a base address
// of one's own can be as long as a host name may be.
TEST(UpdateQuotedTexts, TheHostOfTheDownloadAddressIsQuotedShort) {
  const QString host =
      QString(63, QLatin1Char('h')) + QStringLiteral(".") + QString(63, QLatin1Char('k')) + QStringLiteral(".example");
  try {
    UpdateRules::archiveURL(QStringLiteral("/latest.json"), QUrl(QStringLiteral("https://") + host + QLatin1Char('/')));
    ADD_FAILURE() << "a path that is no archive was taken";
  } catch (const UpdateError &error) {
    EXPECT_EQ(error.message(), QStringLiteral("The release's download address (/latest.json) isn't on ") +
                                   QString(59, QLatin1Char('h')) + QStringLiteral("…."));
  }
}
