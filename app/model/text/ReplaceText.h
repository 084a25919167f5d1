#pragma once
// What Replace does first on the way to the phone, where the phone's file
// can't stay until the new one is whole beside it.

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class ReplaceText {
public:
  ReplaceText() = delete;

  // The sentence for the phone's file `name` and a new one of `size` bytes:
  // on a phone that can't rename files (`canRename` false), or on a storage
  // with less room (`free`; absent or 0: unknown) than the new file needs.
  // None where the old file stays until the new one is whole. `phone` is the
  // phone's name as shown.
  static std::optional<QString> replaceFirst(const QString &phone, const QString &name, bool canRename,
                                             std::optional<std::int64_t> free, std::optional<std::int64_t> size);
  // The same for `count` files (2 or more) on a phone that can't rename.
  static QString replaceFirst(const QString &phone, std::int64_t count);
};

} // namespace vantorell
