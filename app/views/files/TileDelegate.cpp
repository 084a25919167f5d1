/*
 * Paints one tile of the icon view from a Look: the entry, its picture and its state. paint works
 * from back to front and takes the rectangles from TileGeometry; the picture, badges, copy button
 * and label each have a helper. The static helpers for sizes, texts and label lines hold no state,
 * so measuring a tile and painting it can share the same results. The view given at construction
 * supplies the colours and the device pixel ratio.
 */
#include "views/files/TileDelegate.h"
#include "model/text/ShownText.h"

#include "model/media/Thumbnails.h"
#include "model/text/DateText.h"
#include "model/text/Formatting.h"
#include "views/design/DynamicColor.h"
#include "views/design/FocusRing.h"
#include "views/design/IconArt.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/KindGlyph.h"
#include "views/files/TileGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

namespace vantorell {

namespace {

const DynamicColor &tileBrassTint() {
  static const DynamicColor tint(QColor::fromRgbF(0.85f, 0.604f, 0.0f), QColor::fromRgbF(0.95f, 0.725f, 0.15f));
  return tint;
}

const DynamicColor &tilePlaceholderFill() {
  static const DynamicColor fill(QColor::fromRgbF(0, 0, 0, 0.035f), QColor::fromRgbF(1, 1, 1, 0.045f));
  return fill;
}

constexpr qreal kTileBoxRadius = 10;
constexpr qreal kTilePictureRadius = 6;
// Used by both pictureFit and paintPicture: a picture made with another inset would not fill the
// frame it is centred in.
constexpr qreal kTilePictureInset = 6;

} // namespace

TileDelegate::TileDelegate(const QWidget *view) : m_view(view) {}

QColor TileDelegate::brass(const QWidget *view) { return tileBrassTint().resolve(view); }

QColor TileDelegate::placeholder(const QWidget *view) { return tilePlaceholderFill().resolve(view); }

QFont TileDelegate::labelFont() { return Theme::font(TextStyle::callout); }

// The body font scaled by 11/13, so 13 points become 11. A font is sized in points or in pixels
// and reports -1 for the other, hence the two branches; a pixel size is kept at 1 or more.
QFont TileDelegate::badgeFont() {
  QFont font = Theme::font(TextStyle::body, QFont::DemiBold);
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * 11.0 / 13.0)));
  return font;
}

// Rounded up so that the text is not cut, then padded by 7 on the left and right and 2 above and
// below.
QSizeF TileDelegate::badgeSize(const QString &text) {
  const QFontMetricsF metrics(badgeFont());
  return {std::ceil(metrics.horizontalAdvance(text)) + 14, std::ceil(metrics.height()) + 4};
}

QString TileDelegate::countText(std::int64_t count) { return countPhrase(count, QStringLiteral("item")); }

// The triangle stands alone while the length is unknown.
QString TileDelegate::videoText(std::optional<std::int64_t> milliseconds) {
  return milliseconds ? QStringLiteral("\u25B6 ") + durationText(*milliseconds) : QStringLiteral("\u25B6");
}

QString TileDelegate::accessibleValue(const Entry &entry, bool isNew, std::optional<std::int64_t> duration) {
  if (entry.isFolder)
    return QStringLiteral("Folder");
  QString value;
  if (isNew)
    value += QStringLiteral("New ");
  value += entry.kind == QStringLiteral("image") ? QStringLiteral("photo") : entry.kind;
  value += QStringLiteral(", ") + byteStringOrUnknown(entry.knownSize());
  // The entry's own length wins; the one passed in only fills its place when the entry has none.
  // The video badge chooses in the same order.
  if (const std::optional<std::int64_t> length = entry.durationMs ? entry.durationMs : duration)
    value += QStringLiteral(", ") + durationText(*length);
  if (entry.modified && *entry.modified != 0) // 0: the phone's "no date"
    value += QStringLiteral(", modified ") +
             DateText::InSentence::dateAndTime(QDateTime::fromSecsSinceEpoch(*entry.modified));
  return value;
}

QString TileDelegate::accessibleHelp() { return QStringLiteral("Double-click to open; press Space to preview"); }

// The order of the steps is the stacking order: the fills lie under the picture, while the
// outline, ring, badges and button lie over it. The helpers leave their pen, brush and font set,
// so each step sets what it needs, and the outer save and restore hand the painter back unchanged.
void TileDelegate::paint(QPainter &painter, const Look &look) const {
  if (!look.entry)
    return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const Entry &entry = *look.entry;
  const QRectF box = TileGeometry::box(look.item, look.size);
  const QPainterPath boxShape = IconArt::squircle(box, kTileBoxRadius);

  // Only a file without a thumbnail gets the grey box; a folder's glyph stands on the bare
  // background.
  if (look.thumbnail.isNull() && !entry.isFolder)
    painter.fillPath(boxShape, placeholder(m_view));
  if (look.dropTarget) {
    QColor fill = brass(m_view);
    fill.setAlphaF(0.22f);
    painter.fillPath(boxShape, fill);
  }
  paintPicture(painter, look, box);

  if (look.selected || look.dropTarget) {
    // A tile that is both selected and a drop target gets the selection's outline, and the tint
    // beneath still marks the drop. The path is moved in by half the pen's width (1.5 for a pen of
    // 3), so the stroke's outer edge lies on the box's edge.
    const qreal width = look.selected ? 3 : 1.5;
    painter.setPen(QPen(look.selected ? Theme::accent(m_view) : brass(m_view), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(IconArt::squircle(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), kTileBoxRadius));
  }
  // Drawn 3 outside the box with the radius grown by the same 3, from 10 to 13, so the ring's
  // corners run parallel to the box's.
  if (look.focused)
    FocusRing::paint(painter, IconArt::squircle(box.adjusted(-3, -3, 3, 3), kTileBoxRadius + 3), m_view);

  if (look.isNew) {
    const QString text = QStringLiteral("New");
    paintBadge(painter, TileGeometry::newBadge(box, badgeSize(text)), text);
  }
  if (entry.kind == QStringLiteral("video")) {
    const QString text = videoText(entry.durationMs ? entry.durationMs : look.duration);
    paintBadge(painter, TileGeometry::videoBadge(box, badgeSize(text)), text);
  }
  // A folder whose count is not known yet shows none; a count of zero is known and is drawn.
  if (entry.isFolder && look.count) {
    painter.setFont(badgeFont());
    painter.setPen(brass(m_view));
    // Whole English words ("0 items"): a mirrored window mirrors where they
    // stand, not their order.
    painter.drawText(TileGeometry::count(box), Qt::AlignCenter | Qt::TextForceLeftToRight, countText(*look.count));
  }
  if (showsCopyButton(look))
    paintCopyButton(painter, TileGeometry::copyArea(box), look.copyPressed);
  // While the name is edited, the label would show around or beneath the field.
  if (!look.editing)
    paintLabel(painter, look);
  painter.restore();
}

// The size in device pixels that a tile's picture may fill. A tile of 128 leaves 128 - 12 = 116
// inside the insets, and at a ratio of 1.5 that is 174 pixels each way. The side is rounded to
// whole units before the ratio is applied.
Thumbnails::Fit TileDelegate::pictureFit(qreal tileSize, qreal ratio) {
  const qreal side = tileSize - 2 * kTilePictureInset;
  const QSize frame = QSizeF(side, side).toSize();
  return {(QSizeF(frame) * ratio).toSize(), ratio};
}

void TileDelegate::paintPicture(QPainter &painter, const Look &look, const QRectF &box) const {
  if (!look.thumbnail.isNull()) {
    const QRectF frame = box.adjusted(kTilePictureInset, kTilePictureInset, -kTilePictureInset, -kTilePictureInset);
    // A box of 12 or less has no room left inside the insets.
    if (frame.width() <= 0 || frame.height() <= 0)
      return;
    // The picture made for the tile, else the thumbnail at the size that
    // picture will have, quickly scaled.
    const bool made = !look.picture.isNull();
    const qreal ratio = m_view->devicePixelRatioF();
    // Both cases give a size in the view's units. A thumbnail of 400 × 200 in a tile of 128 at
    // ratio 1.5 is fitted into 174 × 174 as 174 × 87 pixels, then divided by 1.5 to 116 × 58.
    // Using the same fit as the made picture keeps the tile from jumping when that picture
    // replaces the thumbnail.
    const QSizeF shown =
        made ? look.picture.deviceIndependentSize()
             : QSizeF(look.thumbnail.size().scaled(pictureFit(look.size, ratio).pixels, Qt::KeepAspectRatio)) / ratio;
    const QRectF at(frame.center().x() - shown.width() / 2, frame.center().y() - shown.height() / 2, shown.width(),
                    shown.height());
    QPainterPath clip;
    clip.addRoundedRect(at, kTilePictureRadius, kTilePictureRadius);
    painter.save();
    // Intersected, so that a clip already set on the painter still holds.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (made) {
      painter.drawImage(at.topLeft(), look.picture);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(at, look.thumbnail);
    }
    painter.restore();
    return;
  }
  // The glyph's side is 0.45 of the tile's size: 45 for a tile of 100.
  const qreal side = look.size * 0.36 * 1.25;
  const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  Symbols::paint(painter, KindGlyph::symbol(*look.entry), glyph,
                 look.entry->isFolder ? brass(m_view) : Theme::secondaryLabel(m_view));
}

// Breaks a name into at most two lines. Qt's layout finds where the first line ends; the break is
// then moved out of a file's extension, and what remains is shortened to fit the second line. The
// result holds plain text, so labelCut can compare it with the name.
QStringList TileDelegate::labelLines(const QString &name, bool isFolder, const QFont &font, qreal width) {
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(name) <= width)
    return {name};
  // A file's extension: from its last dot, when a stem stands before it.
  const qsizetype dot = isFolder ? -1 : name.lastIndexOf(u'.');
  // A name such as ".profile" or "notes." has no extension by this test, and -1 stands for none.
  const qsizetype extension = dot > 0 && dot < name.size() - 1 ? dot : -1;

  QTextLayout layout(name, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  qsizetype cut = name.size();
  if (first.isValid()) {
    first.setLineWidth(width);
    cut = first.textStart() + first.textLength();
  }
  layout.endLayout();
  // The layout put everything on one line, or gave no usable break, so the name stays whole.
  if (cut <= 0 || cut >= name.size())
    return {name};
  if (extension > 0 && cut > extension) {
    // The break fell inside the extension: break at the last space before
    // it, else just before its dot.
    const qsizetype space = name.lastIndexOf(u' ', extension - 1);
    // With "IMG_20240101.jpeg" the dot is at 12; a break at 14 finds no space and moves back to
    // 12, giving "IMG_20240101" and ".jpeg".
    cut = space > 0 ? space + 1 : extension;
  }

  QStringList lines{name.left(cut).trimmed()};
  const QString rest = name.mid(cut).trimmed();
  // Without an extension the -1 is below every cut, so an overlong rest simply ends in an
  // ellipsis.
  if (metrics.horizontalAdvance(rest) <= width || extension < cut) {
    lines << metrics.elidedText(rest, Qt::ElideRight, width);
    return lines;
  }
  // Too long for the second line: the stem is shortened, the extension kept.
  const QString suffix = name.mid(extension);
  // The rest ends with the suffix, because the cut is never past the extension's dot here; taking
  // the suffix's length off its end leaves the stem.
  const QString stem = rest.left(rest.size() - suffix.size());
  lines << metrics.elidedText(stem, Qt::ElideRight, std::max<qreal>(0, width - metrics.horizontalAdvance(suffix))) +
               suffix;
  return lines;
}

// Tells whether the label hides part of the name. Spaces are left out of the comparison because
// trimming drops those at the break: "Summer" and "trip" still match "Summer trip", while "Summer"
// and "tr…" do not.
bool TileDelegate::labelCut(const QString &name, bool isFolder, const QFont &font, qreal width) {
  const auto letters = [](const QString &text) {
    QString kept;
    for (const QChar c : text)
      if (!c.isSpace())
        kept += c;
    return kept;
  };
  return letters(labelLines(name, isFolder, font, width).join(QString())) != letters(name);
}

void TileDelegate::paintLabel(QPainter &painter, const Look &look) const {
  const QRectF area = TileGeometry::label(look.item, look.size);
  const QFont font = labelFont();
  const QFontMetricsF metrics(font);
  // Leaves 2 free on each side, matching the offset at which the lines are drawn below.
  const qreal width = area.width() - 4;
  // Measured, broken and drawn in its visible form, so the widths belong to the characters that
  // appear.
  const QString name = ShownText::visible(look.entry->name);

  const QStringList lines = labelLines(name, look.entry->isFolder, font, width);

  qreal textWidth = 0;
  for (const QString &line : lines)
    textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  const qreal lineHeight = metrics.height();
  // As wide as the widest line, so the selection's pill hugs the text instead of filling the
  // label's area.
  const QRectF text(area.center().x() - textWidth / 2, area.y() + 2, textWidth, lineHeight * lines.size());
  if (look.selected) {
    // Inside the item, which is what the view repaints when the selection
    // moves on: no part of an old outline stays beside the label.
    QPainterPath pill;
    pill.addRoundedRect(text.adjusted(-4, -1, 4, 1).intersected(area.adjusted(0.5, 0, -0.5, 0)), 4, 4);
    painter.fillPath(pill, Theme::accent(m_view));
  }
  painter.setFont(font);
  painter.setPen(look.selected ? QColor(Qt::white) : Theme::label(m_view));
  // Each line of a right-to-left name reads right to left, as the name
  // does in the other views, and a left-to-right name left to right, also
  // in a mirrored window ("IMG_0001.jpg", not "jpg.IMG_0001").
  const int reading = name.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
  // Every line gets the full width and is centred in it; its direction comes from the whole name,
  // since a second line holding just an extension could suggest another.
  for (qsizetype k = 0; k < lines.size(); ++k)
    painter.drawText(QRectF(area.x() + 2, text.y() + k * lineHeight, width, lineHeight),
                     Qt::AlignHCenter | Qt::AlignTop | reading, ShownText::name(lines[k]));
}

void TileDelegate::paintBadge(QPainter &painter, const QRectF &rect, const QString &text) {
  QPainterPath pill;
  // A radius of half the height makes the ends full half circles.
  pill.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  // Black at 153 of 255, which is 60 percent, keeps white text readable over a bright picture.
  painter.fillPath(pill, QColor(0, 0, 0, 153));
  painter.setFont(badgeFont());
  painter.setPen(Qt::white);
  painter.drawText(rect, Qt::AlignCenter | Qt::TextForceLeftToRight, text);
}

void TileDelegate::paintCopyButton(QPainter &painter, const QRectF &area, bool pressed) const {
  const QRectF button = TileGeometry::copyButton(area);
  // Fixed to the light look, as over any picture.
  painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
  painter.setBrush(pressed ? QColor(0xD8, 0xD8, 0xD8) : QColor(Qt::white));
  painter.drawEllipse(button);
  // The symbol is inset by 7 on every side of the circle.
  Symbols::paint(painter, QStringLiteral("arrow.down.to.line"), button.adjusted(7, 7, -7, -7),
                 QColor(0x33, 0x33, 0x33));
}

} // namespace vantorell
