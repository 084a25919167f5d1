// What the core receives for each kind of job request, and the simulated
// phone's queue taking every one of them and running it to the end.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "bridge/Collector.h"
#include "bridge/JobRequest.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"

namespace vantorell {
namespace {

using bridgetest::Collector;
using State = JobSnapshot::State;

// `name` labels failures through SCOPED_TRACE. `request` is a template too: `placed` puts the real
// folder into its paths before it is used.
struct Case {
  const char *name;
  JobRequest request;
  const char *json; // with DIR standing for the test's folder
};

// Absent parts are not written alike. A handle list of two empty values becomes [null,null], while
// no list at all leaves the `handles` key out. An empty answer map is written as "per_file":{} for
// a download but left out for an upload, and so are an upload's empty copy name and journal. The
// jobs run in this order on one phone, so a new case has to complete on what the earlier ones left
// there.
std::vector<Case> cases() {
  return {
      {"download by handles and storages, answers per file",
       DownloadRequest{65537,
                       {"/Download/boarding-pass.pdf", "/DCIM"},
                       std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt},
                       "DIR/down",
                       Collision::replace,
                       {{"/DCIM/Camera/a.jpg", Collision::skip}, {"/DCIM/b.jpg", Collision::keepBoth}},
                       false,
                       {},
                       std::vector<std::uint32_t>{65537, 65537}},
       R"({"type":"download","storage_id":65537,"paths":["/Download/boarding-pass.pdf","/DCIM"],
           "handles":[null,null],"storage_ids":[65537,65537],"destination":"DIR/down",
           "options":{"collision":"replace","per_file":{"/DCIM/Camera/a.jpg":"skip","/DCIM/b.jpg":"keep_both"},
                      "delete_after":false}})"},
      {"download by paths only",
       DownloadRequest{
           65537, {"/Download/boarding-pass.pdf"}, std::nullopt, "DIR/again", Collision::skip, {}, false, {}, {}},
       R"({"type":"download","storage_id":65537,"paths":["/Download/boarding-pass.pdf"],"destination":"DIR/again",
           "options":{"collision":"skip","per_file":{},"delete_after":false}})"},
      {"import by month",
       ImportRequest{"DIR/imports.json", "DIR/photos", ImportRequest::Layout::byMonth, Collision::keepBoth,
                     QStringList{"DCIM", "Pictures", "Movies", "Screenshots"}, false},
       R"({"type":"import","state_file":"DIR/imports.json","destination":"DIR/photos",
           "options":{"layout":"by_month","collision":"keep_both",
                      "folders":["DCIM","Pictures","Movies","Screenshots"],"delete_after":false}})"},
      {"import flat",
       ImportRequest{"DIR/imports2.json", "DIR/flat", ImportRequest::Layout::flat, Collision::skip, {"DCIM"}, false},
       R"({"type":"import","state_file":"DIR/imports2.json","destination":"DIR/flat",
           "options":{"layout":"flat","collision":"skip","folders":["DCIM"],"delete_after":false}})"},
      {"upload", UploadRequest{{"DIR/notes é.txt"}, 65537, "/Download", Collision::keepBoth, true},
       R"({"type":"upload","sources":["DIR/notes é.txt"],"storage_id":65537,"destination":"/Download",
           "options":{"collision":"keep_both","safe_names":true}})"},
      {"upload with answers per file and its copy's name",
       UploadRequest{{"DIR/notes é.txt"},
                     65537,
                     "/Download",
                     Collision::keepBoth,
                     true,
                     {{"DIR/notes é.txt", Collision::replace}},
                     "the copy"},
       R"({"type":"upload","sources":["DIR/notes é.txt"],"storage_id":65537,"destination":"/Download",
           "options":{"collision":"keep_both","safe_names":true,"per_file":{"DIR/notes é.txt":"replace"},
                      "copy":"the copy"}})"},
      {"upload with its journal",
       UploadRequest{{"DIR/notes é.txt"}, 65537, "/Download", Collision::keepBoth, true, {}, {}, "DIR/sends.json"},
       R"({"type":"upload","sources":["DIR/notes é.txt"],"storage_id":65537,"destination":"/Download",
           "options":{"collision":"keep_both","safe_names":true},"journal":"DIR/sends.json"})"},
      {"backup with exclusions",
       BackupRequest{"DIR/backup", {{65537, "/DCIM"}, {65537, "/a.txt"}}, "Pixel \"8\"", false},
       R"({"type":"backup","destination":"DIR/backup",
           "options":{"exclude":[{"storage_id":65537,"path":"/DCIM"},{"storage_id":65537,"path":"/a.txt"}],
                      "name":"Pixel \"8\""}})"},
      {"backup count run", BackupRequest{"DIR/counted", {}, "Pixel", true},
       R"({"type":"backup","destination":"DIR/counted","options":{"exclude":[],"name":"Pixel","scan_only":true}})"},
  };
}

// DIR in the case's paths and JSON becomes `dir`.
JobRequest placed(JobRequest request, const QString &dir) {
  // QString::replace edits the string in place and leaves a path without DIR as it is, so phone
  // paths such as /Download can go through it too.
  const auto at = [&](QString &path) { path.replace(QStringLiteral("DIR"), dir); };
  // The lambda is compiled once for each request type in the variant. The `if constexpr` branches
  // let it name members that only one of those types has.
  std::visit(
      [&](auto &r) {
        using R = std::decay_t<decltype(r)>;
        // This runs for all the request types. An upload's destination is a folder on the phone,
        // without DIR, and so stays unchanged.
        at(r.destination);
        if constexpr (std::is_same_v<R, ImportRequest>)
          at(r.stateFile);
        if constexpr (std::is_same_v<R, UploadRequest>) {
          for (QString &source : r.sources)
            at(source);
          // An empty journal stays empty, so the cases without one still leave the key out.
          at(r.journal);
          // The keys of a QMap cannot be edited in place, so the answers move to a new map under
          // their placed paths. With a temporary folder /tmp/x, the key "DIR/notes é.txt" becomes
          // "/tmp/x/notes é.txt", which has to equal the placed source for the answer to belong to
          // that file.
          QMap<QString, Collision> answers;
          for (auto answer = r.perFile.cbegin(); answer != r.perFile.cend(); ++answer) {
            QString source = answer.key();
            at(source);
            answers.insert(source, answer.value());
          }
          r.perFile = answers;
        }
      },
      request);
  // The request came in by value, so the case keeps its DIR form.
  return request;
}

// Each request is checked twice: its JSON against the expected text, then the job itself by
// running it on the mock phone until a finished snapshot arrives.
TEST(JobRequest, EachKindIsWrittenAsTheCoreReadsIt) {
  // Declared before the manager and the queue, the folder is destroyed after them, so it outlasts
  // the objects that work in it.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The upload cases send this file, so it has to be written and closed before the loop starts.
  // Its name has a non-ASCII letter and a space, which must come through the JSON unharmed.
  QFile notes(dir.filePath(QStringLiteral("notes é.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("notes");
  notes.close();
  auto manager = PhoneManager::createMock();
  auto snapshots = std::make_shared<Collector<JobSnapshot>>();
  // One queue serves all the cases, and the loop waits for each job to finish before adding the
  // next.
  auto queue = PhoneQueue::create(manager->open(QStringLiteral("mock-1")), snapshots->handler());

  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const JobRequest request = placed(c.request, dir.path());
    QString expected = QString::fromUtf8(c.json);
    expected.replace(QStringLiteral("DIR"), dir.path());
    // Both sides are compared as parsed values, so the line breaks and indentation in the expected
    // texts do not count.
    EXPECT_EQ(jobRequestJson(request), Json::parse(expected.toStdString()));

    const std::uint64_t id = queue->add(request);
    // The collector holds the snapshots of earlier jobs as well, hence the match on id. Waiting
    // for any finished state, not just completed, lets a failed job reach the checks below with
    // its error text.
    ASSERT_TRUE(snapshots->waitFor([id](const JobSnapshot &s) { return s.id == id && s.isFinished(); }));
    // Taken from the collected records, because waitFor is used here only for its yes or no. If
    // several finished snapshots carry this id, the last one wins.
    JobSnapshot last;
    for (const JobSnapshot &s : snapshots->records())
      if (s.id == id && s.isFinished())
        last = s;
    // A completed job need not carry an error, so the message is read only when there is one.
    EXPECT_EQ(last.state, State::completed) << (last.error ? last.error->message.toStdString() : std::string());
    // The queue has to report the job under the same word the request used as its type.
    EXPECT_EQ(last.kind.toStdString(), jobRequestJson(request)["type"]);
  }
  // These checks look at the results on disk, so a job that reports completion without doing its
  // work is caught here.
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("down/boarding-pass.pdf"))));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("imports.json"))));
  // The upload noted its send in the journal it was given.
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sends.json"))));
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("backup"))).exists());
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("counted"))).exists()) << "a count run copies nothing";
}

} // namespace
} // namespace vantorell
