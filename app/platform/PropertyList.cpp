/*
 * Reads an XML property list whose top value is a dictionary. For each key of that dictionary it
 * keeps the text of a string value, or just the key's presence for another type. read() limits the
 * size and hands the bytes to parse(), which uses skipValue() to check and step over what is not a
 * string. An error yields no list at all, never a partly filled one.
 */
#include "platform/PropertyList.h"

#include <QFile>
#include <QXmlStreamReader>

namespace vantorell {

namespace {

bool isValueElement(QStringView name) {
  static const char *const names[] = {"string", "integer", "real", "true", "false", "date", "data", "array", "dict"};
  for (const char *known : names)
    if (name == QLatin1String(known))
      return true;
  return false;
}

// Skips the value whose start element was just read, checking that it is
// well formed and no deeper than the limit.
bool skipValue(QXmlStreamReader &xml, int depth) {
  if (depth > PropertyList::kDeepestNesting)
    return false;
  const QString name = xml.name().toString();
  // The children of a dictionary come through here one by one, its keys among them, so "key" must
  // pass too.
  if (!isValueElement(name) && name != QLatin1String("key"))
    return false;
  if (name == QLatin1String("array") || name == QLatin1String("dict")) {
    while (xml.readNextStartElement())
      if (!skipValue(xml, depth + 1))
        return false;
    // The loop ends at the closing tag but also at an error; this tells the two apart.
    return !xml.hasError();
  }
  xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  return !xml.hasError();
}

} // namespace

std::optional<PropertyList> PropertyList::read(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  // Asks for one byte beyond the limit, so that a larger file is noticed instead of being cut
  // short.
  const QByteArray bytes = file.read(kLargestFile + 1);
  if (bytes.size() > kLargestFile || file.error() != QFileDevice::NoError)
    return std::nullopt;
  return parse(bytes);
}

std::optional<PropertyList> PropertyList::parse(const QByteArray &bytes) {
  QXmlStreamReader xml(bytes);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
    return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
    return std::nullopt;
  PropertyList plist;
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("key"))
      return std::nullopt;
    const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError() || !xml.readNextStartElement())
      return std::nullopt;
    if (xml.name() == QLatin1String("string")) {
      const QString value = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
      if (xml.hasError())
        return std::nullopt;
      // The last of several equal keys wins; removing it here keeps a key in only one of the two
      // maps.
      plist.m_others.remove(key);
      plist.m_texts.insert(key, value);
    } else {
      // With <plist> as level 1 and its dictionary as 2, a value starts at 3 and the items of an
      // array at 4.
      if (!skipValue(xml, 3))
        return std::nullopt;
      plist.m_texts.remove(key);
      plist.m_others.insert(key, true);
    }
  }
  if (xml.hasError())
    return std::nullopt;
  // Only the end of <plist> and of the document may follow the dictionary.
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement)
      return std::nullopt;
  }
  if (xml.hasError())
    return std::nullopt;
  return plist;
}

std::optional<QString> PropertyList::text(const QString &key) const {
  const auto found = m_texts.constFind(key);
  // A key whose value is not a string also ends here, as if it were absent.
  if (found == m_texts.constEnd())
    return std::nullopt;
  return *found;
}

} // namespace vantorell
