#pragma once
// The five groups of the backup checklist, in the order they are shown.

#include <QString>

#include <array>
#include <optional>

namespace vantorell {

class BackupGroup {
public:
  enum Value { photos, chats, documents, music, other };

  constexpr BackupGroup(Value value) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  static constexpr std::array<Value, 5> allCases{photos, chats, documents, music, other};

  // "photos", "chats", "documents", "music" or "other".
  QString rawValue() const;
  QString id() const { return rawValue(); }
  // Exactly one of those five words; none for any other text.
  static std::optional<BackupGroup> fromRawValue(const QString &text);

  // The group of a top folder: its name without the slashes at either end,
  // compared without letter case with the group's folder names; every other
  // folder (and the root files) is `other`.
  static BackupGroup of(const QString &top);

private:
  Value m_value;
};

} // namespace vantorell
