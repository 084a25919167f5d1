#include "model/text/ShownText.h"

#include "bridge/Storage.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vantorell::ShownText {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char16_t kEllipsis = 0x2026;
constexpr char16_t kOpeningQuote = 0x201C;
constexpr char16_t kClosingQuote = 0x201D;

// Characters that change the order or the lines of the text around them:
// the embeddings, overrides and isolates with their ends, the directional
// marks, and whatever ends a line or paragraph (an isolate never reaches
// past the end of its paragraph).
bool reorders(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C ||
         c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The fillers that scripts define as blank letters.
bool filler(char32_t c) { return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800; }

// Characters that draw nothing a person can see on their own: spaces,
// format characters, marks with nothing to sit on, and the fillers that
// scripts define as blank letters.
bool invisible(char32_t c) {
  switch (QChar::category(c)) {
  case QChar::Separator_Space:
  case QChar::Separator_Line:
  case QChar::Separator_Paragraph:
  case QChar::Other_Control:
  case QChar::Other_Format:
  case QChar::Mark_NonSpacing:
  case QChar::Mark_Enclosing:
  case QChar::Other_NotAssigned: return true;
  default: break;
  }
  return QChar::isSpace(c) || filler(c);
}

bool rightToLeft(char32_t c) {
  const QChar::Direction direction = QChar::direction(c);
  return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// The code point at `at` and the number of UTF-16 units it takes.
std::pair<char32_t, qsizetype> codePoint(QStringView text, qsizetype at) {
  const QChar unit = text.at(at);
  if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
    return {QChar::surrogateToUcs4(unit, text.at(at + 1)), 2};
  return {unit.unicode(), 1};
}

// What showing a text takes, found in one pass.
struct Reading {
  // It holds a character that reorders or ends lines.
  bool reorders = false;
  // It would look blank: not empty, and only invisible characters.
  bool blank = false;
  // It holds right-to-left text among the characters shown as they are.
  bool rightToLeft = false;
};

Reading scan(QStringView text) {
  Reading reading;
  bool allInvisible = true;
  for (qsizetype at = 0; at < text.size();) {
    const char16_t unit = text.at(at).unicode();
    if (unit < 0x80) {
      // ASCII, most of every name: nothing right to left; the controls
      // reorder, and only they and the space are invisible.
      const bool control = unit < 0x20 || unit == 0x7F;
      reading.reorders = reading.reorders || control;
      allInvisible = allInvisible && (control || unit == 0x20);
      ++at;
      continue;
    }
    const auto [c, units] = codePoint(text, at);
    if (reorders(c))
      reading.reorders = true;
    else
      reading.rightToLeft = reading.rightToLeft || rightToLeft(c);
    allInvisible = allInvisible && invisible(c);
    at += units;
  }
  reading.blank = allInvisible && !text.isEmpty();
  return reading;
}

bool looksBlank(QStringView text) { return scan(text).blank; }

void appendEscape(QString &out, char32_t c) {
  out += QChar(0x2039);
  out += QStringLiteral("U+");
  out += QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
  out += QChar(0x203A);
}

// `text` with the characters to show visibly escaped (all of them when
// `spelled`), appended to `out`; whether it holds right-to-left text.
bool appendVisible(QString &out, QStringView text, bool spelled) {
  bool rtl = false;
  for (qsizetype at = 0; at < text.size();) {
    const auto [c, units] = codePoint(text, at);
    if (spelled || reorders(c))
      appendEscape(out, c);
    else
      out += text.mid(at, units);
    rtl = rtl || rightToLeft(c);
    at += units;
  }
  return rtl;
}

// The length of the isolate name() made that starts `text` at `at`: a
// first strong isolate, characters that don't reorder, and its pop; 0 when
// none starts there. (Every character that reorders is a single unit.)
qsizetype shownIsolate(QStringView text, qsizetype at) {
  if (text.at(at) != QChar(kFirstStrongIsolate))
    return 0;
  for (qsizetype end = at + 1; end < text.size(); ++end) {
    const char16_t unit = text.at(end).unicode();
    if (unit == kPopDirectionalIsolate)
      return end - at + 1;
    if (reorders(unit))
      return 0;
  }
  return 0;
}

// `text` with what reorders or ends lines escaped but for the line feeds and
// the isolates name() made, appended to `out`.
void appendSentencePart(QString &out, QStringView text) {
  for (qsizetype at = 0; at < text.size();) {
    if (const qsizetype isolate = shownIsolate(text, at)) {
      out += text.mid(at, isolate);
      at += isolate;
      continue;
    }
    const auto [c, units] = codePoint(text, at);
    if (c != u'\n' && reorders(c))
      appendEscape(out, c);
    else
      out += text.mid(at, units);
    at += units;
  }
}

QString isolated(const QString &text) { return QChar(kFirstStrongIsolate) + text + QChar(kPopDirectionalIsolate); }

// `text` as visible() shows it, read as `reading`.
QString visible(const QString &text, const Reading &reading) {
  if (!reading.reorders && !reading.blank)
    return text;
  QString out;
  out.reserve(text.size() + 16);
  appendVisible(out, text, reading.blank);
  return out;
}

} // namespace

QString visible(const QString &text) { return visible(text, scan(text)); }

QString name(const QString &text) {
  const Reading reading = scan(text);
  // The escapes are left to right; a blank text is all escapes.
  const QString shown = visible(text, reading);
  return reading.rightToLeft && !reading.blank ? isolated(shown) : shown;
}

bool disguised(const QString &text) {
  const Reading reading = scan(text);
  return reading.reorders || reading.blank;
}

QString sentence(const QString &text) {
  QString out;
  out.reserve(text.size());
  const QStringView all(text);
  qsizetype from = 0;
  while (from < all.size()) {
    // The next quoted text: a quote closed before another opens. A line
    // feed inside it is part of the name, not a line of the sentence.
    const qsizetype open = all.indexOf(QChar(kOpeningQuote), from);
    const qsizetype close = open < 0 ? -1 : all.indexOf(QChar(kClosingQuote), open + 1);
    const qsizetype reopen = open < 0 ? -1 : all.indexOf(QChar(kOpeningQuote), open + 1);
    if (close < 0 || (reopen >= 0 && reopen < close)) {
      appendSentencePart(out, all.mid(from, open < 0 ? -1 : open + 1 - from));
      from = open < 0 ? all.size() : open + 1;
      continue;
    }
    appendSentencePart(out, all.mid(from, open + 1 - from));
    const QString quote = all.mid(open + 1, close - open - 1).toString();
    QString kept;
    appendSentencePart(kept, quote);
    if (kept != quote)
      // It came as it is and holds what reorders: shown as a name.
      out += name(quote);
    else if (!quote.contains(QChar(kFirstStrongIsolate)))
      // Blank or right to left as it came, or an ordinary text.
      out += name(quote);
    else
      // Names already shown; a line feed between them still ends no line.
      out += QString(quote).replace(QLatin1Char('\n'), QStringLiteral("‹U+000A›"));
    out += QChar(kClosingQuote);
    from = close + 1;
  }
  return out;
}

QString storageName(const Storage &storage) { return name(storage.name()); }

QString withoutHidden(const QString &text) {
  // Printable ASCII, most of every name, keeps everything.
  if (std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() >= 0x20 && unit.unicode() < 0x7F; }))
    return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype at = 0; at < text.size();) {
    const auto [c, units] = codePoint(text, at);
    if (reorders(c))
      out += QLatin1Char('_');
    else if (QChar::category(c) != QChar::Other_Format && !filler(c))
      out += QStringView(text).mid(at, units);
    at += units;
  }
  return out;
}

QString path(const QString &path) {
  QStringList names = path.split(QLatin1Char('/'));
  for (QString &each : names)
    each = name(each);
  return names.join(QLatin1Char('/'));
}

QString quoted(const QString &text, qsizetype limit) {
  limit = std::max<qsizetype>(limit, 2);
  const bool spelled = looksBlank(text);
  QString out;
  bool rtl = false;
  // Whole characters as a person sees them (a letter with its accents, a
  // pair of surrogates) are kept or left out together.
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype to = clusters.toNextBoundary();
    if (to <= from)
      to = text.size();
    QString piece;
    const bool pieceRtl = appendVisible(piece, QStringView(text).mid(from, to - from), spelled);
    // Room for the ellipsis stays unless this piece ends the text.
    const qsizetype room = to == text.size() ? limit : limit - 1;
    if (out.size() + piece.size() > room) {
      out += QChar(kEllipsis);
      break;
    }
    out += piece;
    rtl = rtl || pieceRtl;
    from = to;
  }
  return rtl ? isolated(out) : out;
}

} // namespace vantorell::ShownText
