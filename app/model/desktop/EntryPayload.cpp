#include "model/desktop/EntryPayload.h"

#include <QStringList>

namespace vantorell {

namespace {

struct Escape {
  QChar plain;
  QLatin1StringView encoded;
};

// "%" first when encoding, so that the other escapes are not escaped again.
constexpr Escape kEscapes[] = {
    {QChar(u'%'), QLatin1StringView("%25")},
    {QChar(u'\t'), QLatin1StringView("%09")},
    {QChar(u'\r'), QLatin1StringView("%0D")},
    {QChar(u'\n'), QLatin1StringView("%0A")},
};

} // namespace

QString EntryPayload::encodePath(const QString &path) {
  QString encoded;
  encoded.reserve(path.size());
  for (QChar c : path) {
    bool escaped = false;
    for (const Escape &escape : kEscapes) {
      if (c == escape.plain) {
        encoded += escape.encoded;
        escaped = true;
        break;
      }
    }
    if (!escaped)
      encoded += c;
  }
  return encoded;
}

QString EntryPayload::decodePath(const QString &field) {
  QString path;
  path.reserve(field.size());
  for (qsizetype k = 0; k < field.size(); ++k) {
    bool decoded = false;
    if (field[k] == QLatin1Char('%')) {
      const QStringView next = QStringView(field).mid(k, 3);
      for (const Escape &escape : kEscapes) {
        if (next.compare(escape.encoded, Qt::CaseInsensitive) == 0) {
          path += escape.plain;
          k += 2;
          decoded = true;
          break;
        }
      }
    }
    // Any other "%" (from a source that does not escape) stays as it is.
    if (!decoded)
      path += field[k];
  }
  return path;
}

QString EntryPayload::encode(const Entry &entry) {
  return QString::number(entry.storageId) + QLatin1Char('\t') + encodePath(entry.path) + QLatin1Char('\t') +
         QString::number(entry.handle);
}

namespace {

// A field of decimal digits that fits 32 bits; nothing for anything else.
std::optional<std::uint32_t> decimal32(const QString &field) {
  if (field.isEmpty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (QChar c : field) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
    if (value > 0xFFFFFFFFu)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<DraggedEntry> EntryPayload::decode(const QString &text) {
  const QStringList parts = text.split(QLatin1Char('\t'));
  if (parts.size() < 2)
    return std::nullopt;
  const std::optional<std::uint32_t> storage = decimal32(parts[0]);
  if (!storage)
    return std::nullopt;
  // No phone object has the handle 0: it names none.
  std::optional<std::uint32_t> handle = parts.size() > 2 ? decimal32(parts[2]) : std::nullopt;
  if (handle == 0u)
    handle.reset();
  return DraggedEntry{*storage, decodePath(parts[1]), handle};
}

} // namespace vantorell
