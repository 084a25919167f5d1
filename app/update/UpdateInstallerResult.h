#pragma once
// What the update helper leaves for the application's next start: one
// compact JSON object with "ok", and "message" (why not) or "installed"
// ("1.1.0 (202610010000)") when known; absent members are left out.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vantorell::UpdateInstaller {

struct Result {
  bool ok = false;
  std::optional<QString> message;
  std::optional<QString> installed;

  friend bool operator==(const Result &, const Result &) = default;

  QByteArray encoded() const;
  // "ok" is required and must be a boolean; the other two are read when
  // they are strings.
  static std::optional<Result> decode(QByteArrayView json);
};

// Writes the result over `file` atomically (a sibling file renamed over
// it), making the folder first. Every error is ignored.
void write(const Result &result, const QString &file);

} // namespace vantorell::UpdateInstaller
