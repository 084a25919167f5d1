#pragma once
// The top-level dictionary of a bundle's "Contents/Info.plist" in the XML
// property-list form. A binary property list, a file over 1 MiB, nesting
// deeper than 64 levels or any malformed XML counts as unreadable.

#include <QHash>
#include <QString>

#include <optional>

namespace vantorell {

class PropertyList {
public:
  // Reads and parses the file; nothing when it is unreadable or its top
  // level is not a dictionary.
  static std::optional<PropertyList> read(const QString &path);
  static std::optional<PropertyList> parse(const QByteArray &xml);

  bool isEmpty() const { return m_texts.isEmpty() && m_others.isEmpty(); }
  // The value of `key` when it is a <string>; nothing when it is missing or
  // of another type.
  std::optional<QString> text(const QString &key) const;

  static constexpr qint64 kLargestFile = 1024 * 1024;
  static constexpr int kDeepestNesting = 64;

private:
  QHash<QString, QString> m_texts;
  QHash<QString, bool> m_others; // keys whose values are not text
};

} // namespace vantorell
