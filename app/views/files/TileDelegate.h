#pragma once
// Paints one tile of the icon view: the rounded picture box with the entry's
// thumbnail (inset 6, rounded 6) or its kind symbol (brass for a folder, on a
// faint placeholder fill for a file), the name under it in at most two lines,
// the "New" and video badges, a hovered or selected folder's item count, the
// "Copy to Computer" button, and the selected and drop-target looks. Tiles are
// painted, not widgets: the view gathers what a tile shows into a Look and
// calls paint() for the tiles in the exposed area.
//
// It also holds the tile's texts: the count, the video mark and the
// accessibility texts.

#include "bridge/Entry.h"
#include "model/media/Thumbnails.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <cstdint>
#include <optional>

class QPainter;
class QWidget;

namespace vantorell {

class TileDelegate {
public:
  // What one tile shows, gathered by the view.
  struct Look {
    const Entry *entry = nullptr;
    QRectF item; // the tile's rect in the painter's coordinates
    qreal size = 112;
    bool selected = false;
    bool hovered = false;
    bool dropTarget = false;
    bool isNew = false;
    bool editing = false;                 // the rename field covers the label
    bool copyPressed = false;             // the copy button is held down
    bool focused = false;                 // the keyboard's current item while the view has the focus
    QImage thumbnail;                     // null: the kind symbol shows
    QImage picture;                       // the thumbnail scaled for the tile; null until made
    std::optional<std::int64_t> duration; // a video's length in ms, when known
    std::optional<std::int64_t> count;    // a folder's item count, while shown
  };

  // `view` gives the palette, the fonts and the device pixel ratio.
  explicit TileDelegate(const QWidget *view);

  void paint(QPainter &painter, const Look &look) const;

  // The box a tile of `tileSize` draws its picture in, on a screen of
  // `ratio`: the picture box inset 6 on each side, in device pixels.
  static Thumbnails::Fit pictureFit(qreal tileSize, qreal ratio);

  // Whether the copy button shows: hovered or selected, and not renaming.
  static bool showsCopyButton(const Look &look) { return (look.hovered || look.selected) && !look.editing; }

  // "1 item", else the count with the user's grouping and " items".
  static QString countText(std::int64_t count);
  // "▶" while the length is unknown, else "▶ " and the length.
  static QString videoText(std::optional<std::int64_t> milliseconds);
  // The accessibility texts of a tile: its label is the name; the value says
  // what it is ("Folder", or "New photo, 2 MB, modified …"); the help tells
  // how to open it.
  // `duration`: a video's length read from its file, where the phone told
  // none; read as the tile shows it.
  static QString accessibleValue(const Entry &entry, bool isNew, std::optional<std::int64_t> duration = std::nullopt);
  static QString accessibleHelp();

  // The folder tint, light or dark with the view's appearance.
  static QColor brass(const QWidget *view);
  // The fill of a file tile without a picture.
  static QColor placeholder(const QWidget *view);
  // The name's font and the badges' font.
  static QFont labelFont();
  // The name under a tile, on at most two lines of `width`: broken between
  // words (anywhere only inside a word longer than a line), never inside a
  // file's extension, the second line shortened before the extension.
  static QStringList labelLines(const QString &name, bool isFolder, const QFont &font, qreal width);
  // Whether those lines leave out some of the name.
  static bool labelCut(const QString &name, bool isFolder, const QFont &font, qreal width);
  static QFont badgeFont();
  // A badge's size for `text`: the text's size plus 14 by 4.
  static QSizeF badgeSize(const QString &text);

private:
  void paintPicture(QPainter &painter, const Look &look, const QRectF &box) const;
  void paintLabel(QPainter &painter, const Look &look) const;
  static void paintBadge(QPainter &painter, const QRectF &rect, const QString &text);
  void paintCopyButton(QPainter &painter, const QRectF &area, bool pressed) const;

  const QWidget *m_view;
};

} // namespace vantorell
