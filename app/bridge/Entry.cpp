#include "bridge/Entry.h"

#include "bridge/HashSupport.h"

#include "qx.h"

#include <cstdint>

namespace vantorell {

static_assert(Entry::kUnknownSize == QX_SIZE_UNKNOWN, "the core's unknown size");

namespace {

// A size that no signed 64-bit number holds is no real size: one such entry
// must not make its whole folder unreadable.
struct EntrySize {
  std::int64_t bytes = 0;
};

// The kind of an entry: one of a few words, shared by every entry of that
// kind rather than held by each (a big folder has a hundred thousand).
struct EntryKind {
  QString word;
};

} // namespace

template <> struct JsonRead<EntryKind> {
  static EntryKind read(const Json &value) {
    if (value.is_string()) {
      static const QString words[] = {QStringLiteral("folder"), QStringLiteral("image"),    QStringLiteral("video"),
                                      QStringLiteral("audio"),  QStringLiteral("document"), QStringLiteral("other")};
      const auto &text = value.get_ref<const std::string &>();
      for (const QString &word : words)
        if (word.size() == static_cast<qsizetype>(text.size()) &&
            word == QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())))
          return {word};
    }
    return {JsonRead<QString>::read(value)};
  }
};

template <> struct JsonRead<EntrySize> {
  static EntrySize read(const Json &value) { return {readSize<std::int64_t>(value).value_or(Entry::kUnknownSize)}; }
};

size_t qHash(const Entry &e, size_t seed) noexcept {
  return hashFields(seed, e.handle, e.storageId, e.parent, e.name, e.path, e.isFolder, e.size, e.modified, e.created,
                    e.format, e.kind, e.width, e.height, e.durationMs);
}

Entry JsonRead<Entry>::read(const Json &value) {
  const RecordReader r(value);
  return Entry{
      .handle = r.required<std::uint32_t>("handle"),
      .storageId = r.required<std::uint32_t>("storageId"),
      .parent = r.required<std::uint32_t>("parent"),
      .name = r.required<QString>("name"),
      .path = r.required<QString>("path"),
      .isFolder = r.required<bool>("isFolder"),
      .size = r.required<EntrySize>("size").bytes,
      .modified = r.optional<std::int64_t>("modified"),
      .created = r.optional<std::int64_t>("created"),
      .format = r.required<std::int64_t>("format"),
      .kind = r.required<EntryKind>("kind").word,
      .width = r.optional<std::int64_t>("width"),
      .height = r.optional<std::int64_t>("height"),
      .durationMs = r.optional<std::int64_t>("durationMs"),
  };
}

} // namespace vantorell
