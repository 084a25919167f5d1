/*
 * Writes the core's JSON job request from the application's request structs. jobRequestJson picks
 * the encode overload for the variant's current alternative, and the overloads share small helpers
 * for texts, lists and collision words. Several optional settings are added only when set, so that
 * their keys are otherwise absent.
 */
#include "bridge/JobRequest.h"

namespace vantorell {

namespace {

std::string text(const QString &value) { return value.toStdString(); }

Json texts(const QStringList &values) {
  // Started as an array so that an empty list is sent as [] and not as null.
  Json list = Json::array();
  for (const QString &value : values)
    list.push_back(text(value));
  return list;
}

const char *word(Collision collision) {
  switch (collision) {
  case Collision::replace: return "replace";
  case Collision::skip: return "skip";
  // keepBoth leaves the switch for the return below, which also gives every path a result.
  case Collision::keepBoth: break;
  }
  return "keep_both";
}

Json encode(const DownloadRequest &r) {
  // Sent even without answers, then as an empty object; an upload leaves the key out instead.
  Json perFile = Json::object();
  for (auto answer = r.perFile.constBegin(); answer != r.perFile.constEnd(); ++answer)
    perFile[text(answer.key())] = word(answer.value());
  Json request = {
      {"type", "download"},
      {"storage_id", r.storageId},
      {"paths", texts(r.paths)},
      {"destination", text(r.destination)},
      {"options", {{"collision", word(r.collision)}, {"per_file", perFile}, {"delete_after", r.deleteAfter}}}};
  if (!r.copy.isEmpty())
    request["options"]["copy"] = text(r.copy);
  if (r.handles) {
    Json handles = Json::array();
    // An item without a handle becomes null rather than being skipped, so that positions still
    // match `paths`: handles 7, none, 9 are sent as [7, null, 9].
    for (const std::optional<std::uint32_t> &handle : *r.handles)
      handles.push_back(handle ? Json(*handle) : Json());
    request["handles"] = handles;
  }
  if (r.storageIds)
    request["storage_ids"] = *r.storageIds;
  return request;
}

Json encode(const ImportRequest &r) {
  return {{"type", "import"},
          {"state_file", text(r.stateFile)},
          {"destination", text(r.destination)},
          {"options",
           {{"layout", r.layout == ImportRequest::Layout::byMonth ? "by_month" : "flat"},
            {"collision", word(r.collision)},
            {"folders", texts(r.folders)},
            {"delete_after", r.deleteAfter}}}};
}

// per_file, copy and journal are left out when empty. The first two belong under "options", while
// journal stands at the top level of the request.
Json encode(const UploadRequest &r) {
  Json options = {{"collision", word(r.collision)}, {"safe_names", r.safeNames}};
  if (!r.perFile.isEmpty()) {
    Json perFile = Json::object();
    for (auto answer = r.perFile.constBegin(); answer != r.perFile.constEnd(); ++answer)
      perFile[text(answer.key())] = word(answer.value());
    options["per_file"] = perFile;
  }
  if (!r.copy.isEmpty())
    options["copy"] = text(r.copy);
  Json request = {{"type", "upload"},
                  {"sources", texts(r.sources)},
                  {"storage_id", r.storageId},
                  {"destination", text(r.destination)},
                  {"options", options}};
  if (!r.journal.isEmpty())
    request["journal"] = text(r.journal);
  return request;
}

Json encode(const BackupRequest &r) {
  Json exclude = Json::array();
  // The list order is kept, and each rule carries its storage id because the same path can exist
  // on several storages.
  for (const ExcludeRule &rule : r.exclude)
    exclude.push_back(Json{{"storage_id", rule.storageId}, {"path", text(rule.path)}});
  Json options = {{"exclude", exclude}, {"name", text(r.name)}};
  // An ordinary backup sends no scan_only key at all, not a false one.
  if (r.scanOnly)
    options["scan_only"] = true;
  return {{"type", "backup"}, {"destination", text(r.destination)}, {"options", options}};
}

} // namespace

Json jobRequestJson(const JobRequest &request) {
  // The overload is chosen at compile time for each alternative, so a new request type in
  // JobRequest needs its own encode before this compiles.
  return std::visit([](const auto &r) { return encode(r); }, request);
}

} // namespace vantorell
