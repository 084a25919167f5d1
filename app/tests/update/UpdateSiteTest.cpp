// The update site client against a local HTTP server.
#include "update/UpdateConfig.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateError.h"

#include "LocalHttpServer.h"
#include "ReleaseFixture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <chrono>

using namespace vantorell;
using namespace vantorell::testing;
using Kind = UpdateError::Kind;

namespace {

const QByteArray kLatest = "/mac-apps/vantorell/latest.json";

// The outcome of one fetch: the manifest, or the error's kind and text.
struct Outcome {
  std::optional<UpdateManifest> manifest;
  std::optional<UpdateError> updateError;
  std::optional<QString> platformError;
};

// Errors are caught inside a coroutine: one escaping to the waiting loop
// would leave it waiting.
QCoro::Task<Outcome> fetching(QUrl base) {
  Outcome outcome;
  try {
    auto task = UpdateDownloader::fetchManifest(base);
    outcome.manifest = co_await task;
  } catch (const UpdateError &error) {
    outcome.updateError = error;
  } catch (const UpdatePlatformError &error) {
    outcome.platformError = error.description();
  }
  co_return outcome;
}

Outcome fetch(const QUrl &base) { return finish(fetching(base)); }

QByteArray manifestJson() { return manifestFor("zip", freshKeyPair()).encode(); }

} // namespace

TEST(UpdateSite, FetchesTheManifestWithItsPathAndUserAgent) {
  LocalHttpServer server;
  server.serve(kLatest, {200, manifestJson()});
  server.serve("/prefix/mac-apps/vantorell/latest.json", {200, manifestJson()});
  server.serve("/moved/mac-apps/vantorell/latest.json", LocalHttpServer::Response(302, "").header("Location", kLatest));

  const Outcome plain = fetch(server.url());
  ASSERT_TRUE(plain.manifest);
  EXPECT_EQ(plain.manifest->app, QStringLiteral("Vantorell"));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].path, kLatest);
  EXPECT_EQ(server.requests()[0].headers.value("user-agent"), "Vantorell/dev (Macintosh; arm64)");
  EXPECT_EQ(UpdateConfig::userAgent(), QStringLiteral("Vantorell/dev (Macintosh; arm64)"));

  EXPECT_TRUE(fetch(server.url(QStringLiteral("/prefix"))).manifest);
  EXPECT_EQ(server.requests().last().path, "/prefix/mac-apps/vantorell/latest.json");
  EXPECT_TRUE(fetch(server.url(QStringLiteral("/moved"))).manifest) << "redirects are followed";
  EXPECT_EQ(server.requests().last().path, kLatest);
  EXPECT_EQ(UpdateDownloader::manifestURL(UpdateConfig::builtInBaseURL()),
            QUrl(QStringLiteral("https://kelvra.com/mac-apps/vantorell/latest.json")));
}

TEST(UpdateSite, StatusesAndUnreadableBodiesNameTheBuiltInHost) {
  const QByteArray large = "{\"app\": \"" + QByteArray(UpdateDownloader::kLargestManifest, 'x') + "\"}";
  struct Case {
    const char *what;
    LocalHttpServer::Response response;
    UpdateError error;
  };
  const QString unreadable = QStringLiteral("The release information on kelvra.com can't be read.");
  const Case cases[] = {
      {"404",
       {404, "no release"},
       UpdateError(Kind::download, QStringLiteral("kelvra.com has no Vantorell release yet."))},
      {"503",
       {503, "busy"},
       UpdateError(Kind::download, QStringLiteral("kelvra.com answered 503 when asked for the latest release."))},
      {"204",
       {204, ""},
       UpdateError(Kind::download, QStringLiteral("kelvra.com answered 204 when asked for the latest release."))},
      {"HTML with 200",
       {200, "<!doctype html><html><body>Welcome</body></html>"},
       UpdateError(Kind::malformed, unreadable)},
      {"a manifest without signature",
       {200, QByteArray(manifestJson()).replace("\"signature\"", "\"signatur\"")},
       UpdateError(Kind::malformed, unreadable)},
      {"a body over 1 MiB", {200, large}, UpdateError(Kind::malformed, unreadable)},
      {"a body over 1 MiB without a length", LocalHttpServer::Response(200, large).endingAtClose(),
       UpdateError(Kind::malformed, unreadable)},
  };
  for (const Case &c : cases) {
    LocalHttpServer server;
    server.serve(kLatest, c.response);
    const Outcome outcome = fetch(server.url());
    ASSERT_TRUE(outcome.updateError) << c.what;
    EXPECT_EQ(*outcome.updateError, c.error) << c.what << ": " << outcome.updateError->what();
    EXPECT_FALSE(outcome.updateError->message().contains(QLatin1String("127.0.0.1"))) << c.what;
  }
}

TEST(UpdateSite, TransportFailuresPassThroughWithoutCredentials) {
  LocalHttpServer server;
  server.serve(kLatest, LocalHttpServer::Response(200, manifestJson()).stalling());
  QNetworkAccessManager &session = UpdateDownloader::session();
  EXPECT_EQ(session.transferTimeout(), 60 * 1000);
  session.setTransferTimeout(200);
  const Outcome stalled = fetch(server.url());
  session.setTransferTimeout(60 * 1000);
  EXPECT_FALSE(stalled.updateError);
  EXPECT_TRUE(stalled.platformError);

  // A port nobody listens on: the connection is refused.
  QUrl closed = server.url();
  closed.setPort(1);
  closed.setUserName(QStringLiteral("alice"));
  closed.setPassword(QStringLiteral("s3cret-word"));
  const Outcome refused = fetch(closed);
  ASSERT_TRUE(refused.platformError);
  EXPECT_FALSE(refused.platformError->contains(QLatin1String("s3cret-word"))) << qPrintable(*refused.platformError);
}

TEST(UpdateSite, ErrorTextsLoseTheUserNameAndPasswordOfEveryURL) {
  const QUrl url(QStringLiteral("https://alice:s3cret@kelvra.com/mac-apps/vantorell/latest.json"));
  struct Case {
    const char *text;
    const char *clean;
  };
  const Case cases[] = {
      {"Error transferring https://alice:s3cret@kelvra.com/mac-apps/vantorell/latest.json - server replied: Gone",
       "Error transferring https://kelvra.com/mac-apps/vantorell/latest.json - server replied: Gone"},
      {"Unable to reach http://bob@127.0.0.1:8080/x and ftp://u:p%40ss@h/",
       "Unable to reach http://127.0.0.1:8080/x and ftp://h/"},
      {"Host requires authentication", "Host requires authentication"},
      {"wrong password s3cret given", "wrong password … given"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UpdateDownloader::withoutCredentials(QString::fromUtf8(c.text), url), QString::fromUtf8(c.clean))
        << c.text;
}

TEST(UpdateSite, ACheckHasADeadlineAndEndsInPlainWords) {
  UpdateDownloader::Deadlines quick;
  quick.check = std::chrono::milliseconds(300);
  ScopedUpdateDeadlines deadlines(quick);

  // One byte every 20 ms: the check would last seconds without its deadline.
  LocalHttpServer server;
  server.serve(kLatest, LocalHttpServer::Response(200, manifestJson().left(150)).trickling(20));
  const Outcome slow = fetch(server.url());
  EXPECT_FALSE(slow.updateError);
  EXPECT_EQ(slow.platformError, QStringLiteral("kelvra.com didn't answer in time. Try again later."));

  QUrl closed = server.url();
  closed.setPort(1);
  EXPECT_EQ(fetch(closed).platformError, QStringLiteral("kelvra.com can't be reached right now. Try again later."));
}

TEST(UpdateSite, TransportFailuresReadAsWhatHappened) {
  using Error = QNetworkReply::NetworkError;
  using Ending = UpdateDownloader::Ending;
  const QString offline = QStringLiteral(
      "This computer seems to be offline: kelvra.com can't be found. Check the network connection, then try again.");
  const std::optional<QString> check;
  const std::optional<QString> download = QStringLiteral("1.2.0");
  struct Case {
    Ending ending;
    Error error;
    std::optional<QString> version;
    QString sentence;
  };
  const Case cases[] = {
      {Ending::failed, Error::HostNotFoundError, check, offline},
      {Ending::failed, Error::HostNotFoundError, download, offline},
      {Ending::failed, Error::TemporaryNetworkFailureError, check, offline},
      {Ending::failed, Error::ConnectionRefusedError, check,
       QStringLiteral("kelvra.com can't be reached right now. Try again later.")},
      {Ending::failed, Error::RemoteHostClosedError, download,
       QStringLiteral("kelvra.com can't be reached right now. It will be tried again later.")},
      {Ending::failed, Error::SslHandshakeFailedError, check,
       QStringLiteral("The secure connection to kelvra.com failed. Try again later.")},
      // The session's own time-out cancels a request that gets no data.
      {Ending::failed, Error::OperationCanceledError, check,
       QStringLiteral("kelvra.com didn't answer in time. Try again later.")},
      {Ending::failed, Error::OperationCanceledError, download,
       QStringLiteral("The download of Vantorell 1.2.0 stalled. It will be tried again later.")},
      {Ending::late, Error::OperationCanceledError, check,
       QStringLiteral("kelvra.com didn't answer in time. Try again later.")},
      {Ending::stalled, Error::OperationCanceledError, download,
       QStringLiteral("The download of Vantorell 1.2.0 stalled. It will be tried again later.")},
      {Ending::tooLong, Error::OperationCanceledError, download,
       QStringLiteral("The download of Vantorell 1.2.0 took too long and was stopped. It will be tried again later.")},
      {Ending::failed, Error::ProtocolUnknownError, check, QStringLiteral("the transport's own words")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        UpdateDownloader::transportSentence(c.ending, c.error, QStringLiteral("the transport's own words"), c.version),
        c.sentence)
        << int(c.error);
}
