/*
 * Draws named symbols in a single colour, from the desktop's icon theme where it has the icon and
 * otherwise from outlines built here. Small helpers compose the outlines in a 24-unit box with y
 * growing downwards, and table() ties each symbol to a theme icon name and the function that
 * builds its outline. paint() asks themed() first: a themed glyph goes through pixmap(), which
 * recolours it, while an outline from fallbackPath() is scaled and filled directly. Outlines are
 * built on first use and then kept.
 */
#include "views/design/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace vantorell {
namespace {

constexpr qreal line = 2.2; // stroke width of outlined glyphs, in units of the 24-unit box

// Turns a line into the closed shape of its stroke, because the painting code fills with a brush
// and uses no pen. simplified() merges the places where strokes cross. The round caps add half the
// width at each end, so a line from 6 to 18 covers 4.9 to 19.1.
QPainterPath stroked(const QPainterPath &path, qreal width = line) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF &p : points) {
    // Without this moveTo the path would begin with a line from the origin.
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  return path;
}

QPainterPath circle(qreal cx, qreal cy, qreal r) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, cy), r, r);
  return path;
}

// With its stroke the default ring reaches 9.5 + 1.1 = 10.6 from the centre, about the size of
// disc(), so outlined and filled badges match.
QPainterPath ring(qreal r = 9.5) { return stroked(circle(12, 12, r)); }
QPainterPath disc(qreal r = 10.5) { return circle(12, 12, r); }

QPainterPath roundRect(const QRectF &rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// `inner` cut out of `outer`, so a filled badge keeps its mark readable.
QPainterPath knockOut(const QPainterPath &outer, const QPainterPath &inner) { return outer.subtracted(inner); }

// The inset sets the arms' length: 5 runs from 5 to 19, while 8.5 runs from 8.5 to 15.5 and fits
// within ring(). Both arms are stroked together, which merges the crossing.
QPainterPath xmark(qreal inset = 5) {
  QPainterPath p = polyline({{inset, inset}, {24 - inset, 24 - inset}});
  p.addPath(polyline({{24 - inset, inset}, {inset, 24 - inset}}));
  return stroked(p);
}

// Points down at 0 degrees. The transform applies its last step to a point first: centre to
// origin, turn, then back. With y downwards a positive angle turns clockwise, so 90 takes the tip
// from (12, 15) to (9, 12), pointing left.
QPainterPath chevron(qreal angle) {
  QTransform turn;
  turn.translate(12, 12).rotate(angle).translate(-12, -12);
  return turn.map(stroked(polyline({{6, 9}, {12, 15}, {18, 9}})));
}

// Bar and dot are only added together, so the caller must leave a gap between them. For 9, 14.5,
// 18 the bar's cap ends at 15.7 and the dot begins at 16.6.
QPainterPath exclamation(qreal top, qreal bottom, qreal dot) {
  QPainterPath p = stroked(polyline({{12, top}, {12, bottom}}), 2.4);
  p.addPath(circle(12, dot, 1.4));
  return p;
}

QPainterPath filledTriangle() {
  QPainterPath outline = polyline({{12, 2.5}, {22.5, 21}, {1.5, 21}});
  outline.closeSubpath();
  // Uniting the shape with its own stroke rounds the corners and grows it by 0.75 on each side.
  outline = outline.united(stroked(outline, 1.5));
  return knockOut(outline, exclamation(9, 14.5, 18));
}

// Scales about the centre, and the stroke with it: at 0.8 the line is 1.76 wide instead of 2.2.
QPainterPath check(qreal scale = 1) {
  QTransform t;
  t.translate(12, 12).scale(scale, scale).translate(-12, -12);
  return t.map(stroked(polyline({{6.5, 12.5}, {10.5, 16.5}, {17.5, 8}})));
}

// Before the turn the tip is at (12, to) and the arms end 6 units lower, so with `to` smaller than
// `from` it points up. 90 then points right and 180 down.
QPainterPath arrow(qreal angle, qreal from = 20, qreal to = 4) {
  QPainterPath p = polyline({{12, from}, {12, to}});
  p.addPath(polyline({{6, to + 6}, {12, to}, {18, to + 6}}));
  QTransform turn;
  turn.translate(12, 12).rotate(angle).translate(-12, -12);
  return turn.map(stroked(p));
}

QPainterPath folder(bool filled) {
  QPainterPath p;
  p.moveTo(2.5, 6);
  p.lineTo(9, 6);
  p.lineTo(11, 8);
  p.lineTo(21.5, 8);
  p.lineTo(21.5, 19);
  p.lineTo(2.5, 19);
  p.closeSubpath();
  // The filled form gets a thin stroke of its own, which rounds its corners and brings its left
  // edge from 2.5 to 1.75.
  return filled ? p.united(stroked(p, 1.5)) : stroked(p);
}

QPainterPath document() {
  // One unbroken line: round the sheet back to (14, 2.5), then down and across to draw the folded
  // corner.
  QPainterPath p = polyline({{14, 2.5}, {5, 2.5}, {5, 21.5}, {19, 21.5}, {19, 7.5}, {14, 2.5}, {14, 7.5}, {19, 7.5}});
  return stroked(p);
}

QPainterPath phone() { return stroked(roundRect({6.5, 2, 11, 20}, 2.5)).united(circle(12, 18.5, 1)); }

QPainterPath lockOn(const QPainterPath &base, bool open) {
  QPainterPath body = roundRect({8.5, 11, 7, 5.5}, 1);
  QPainterPath shackle;
  shackle.moveTo(10, 11);
  shackle.lineTo(10, 9.5);
  // From the left end over the top to the right: angles count counter-clockwise from three
  // o'clock, so the negative sweep runs clockwise.
  shackle.arcTo(QRectF(10, 7.5, 4, 4), 180, -180);
  // An open lock lacks the right leg; the shackle then stops at y = 9.5, clear of the body that
  // starts at 11.
  if (!open)
    shackle.lineTo(14, 11);
  return base.united(body).united(stroked(shackle, 1.3));
}

QPainterPath grid() {
  QPainterPath p;
  for (qreal x : {3.0, 13.5})
    for (qreal y : {3.0, 13.5})
      p.addPath(stroked(roundRect({x, y, 7.5, 7.5}, 1.5)));
  return p.simplified();
}

QPainterPath bullets() {
  QPainterPath p;
  for (qreal y : {6.0, 12.0, 18.0}) {
    // Dots end at x = 6 and the bars' caps begin at 7.9, so nothing overlaps and no merging is
    // needed.
    p.addPath(circle(4.5, y, 1.5));
    p.addPath(stroked(polyline({{9, y}, {21, y}})));
  }
  return p;
}

QPainterPath columns() {
  QPainterPath p = stroked(roundRect({2.5, 4.5, 19, 15}, 2));
  // The dividers overlap the frame, and addPath() leaves overlaps as they are. The merge at the
  // end is needed, since odd-even filling would leave them open.
  p.addPath(stroked(polyline({{8.8, 4.5}, {8.8, 19.5}})));
  p.addPath(stroked(polyline({{15.2, 4.5}, {15.2, 19.5}})));
  return p.simplified();
}

QPainterPath ellipsis() {
  QPainterPath p;
  for (qreal x : {5.0, 12.0, 19.0})
    p.addPath(circle(x, 12, 2));
  return p;
}

QPainterPath trash() {
  QPainterPath p = polyline({{3.5, 6}, {20.5, 6}});
  p.addPath(polyline({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
  p.addPath(polyline({{5.5, 6}, {6.5, 21}, {17.5, 21}, {18.5, 6}}));
  // All the lines are gathered first and stroked once, so the places where they meet at y = 6 are
  // merged.
  return stroked(p);
}

QPainterPath clockArrow() {
  QPainterPath p;
  // arcMoveTo() puts the pen on the arc first; arcTo() alone would draw a line to it from the
  // origin. 200 degrees lies at about (3.5, 15.1), where the arrowhead added below has its corner.
  p.arcMoveTo(QRectF(3, 3, 18, 18), 200);
  p.arcTo(QRectF(3, 3, 18, 18), 200, -330);
  p.addPath(polyline({{12, 7.5}, {12, 12}, {15, 14}}));
  p.addPath(polyline({{2, 10}, {3.6, 15.1}, {7.5, 12}}));
  return stroked(p);
}

QPainterPath clockwise() {
  QPainterPath p;
  p.arcMoveTo(QRectF(4, 4, 16, 16), 30);
  // From 30 degrees, 300 clockwise ends at -270, which is the top of the circle at (12, 4); the
  // arrowhead sits there, before the gap of 60 degrees.
  p.arcTo(QRectF(4, 4, 16, 16), 30, -300); // clockwise round to the top
  p.addPath(polyline({{10.5, 1.2}, {13.5, 4}, {10.5, 6.8}}));
  return stroked(p);
}

QPainterPath eye() {
  QPainterPath outline;
  outline.moveTo(2.5, 12);
  // A quadratic curve goes only halfway to its control point: the lids reach y = 7.25 and 16.75,
  // not 2.5 and 21.5. With the stroke that still leaves the pupil, from 8.8 to 15.2, clear of
  // them.
  outline.quadTo(12, 2.5, 21.5, 12);
  outline.quadTo(12, 21.5, 2.5, 12);
  QPainterPath p = stroked(outline);
  p.addPath(circle(12, 12, 3.2));
  return p;
}

QPainterPath pencil() {
  QPainterPath p = polyline({{4, 20}, {5, 15.5}, {16.5, 4}, {20, 7.5}, {8.5, 19}, {4, 20}});
  p.addPath(polyline({{14, 6.5}, {17.5, 10}}));
  return stroked(p);
}

QPainterPath drive() {
  QPainterPath p = stroked(roundRect({2.5, 7, 19, 10}, 2.5));
  p.addPath(circle(17.5, 12, 1.2));
  return p;
}

QPainterPath sdcard() {
  QPainterPath p = polyline({{9, 2.5}, {18.5, 2.5}, {18.5, 21.5}, {5.5, 21.5}, {5.5, 6}, {9, 2.5}});
  p.addPath(polyline({{10, 5.5}, {10, 8.5}}));
  p.addPath(polyline({{13, 5.5}, {13, 8.5}}));
  p.addPath(polyline({{16, 5.5}, {16, 8.5}}));
  return stroked(p);
}

QPainterPath photo() {
  QPainterPath p = stroked(roundRect({2.5, 4.5, 19, 15}, 2.5));
  QPainterPath hills = polyline({{3, 18}, {9, 11.5}, {13.5, 16}, {16, 13.5}, {21, 18}});
  p.addPath(stroked(hills));
  p.addPath(circle(16, 9, 1.8));
  return p.simplified();
}

QPainterPath musicNote() {
  QPainterPath p = circle(8, 18, 3);
  p.addPath(stroked(polyline({{10.8, 18}, {10.8, 4}, {19, 2.5}, {19, 7}, {10.8, 8.5}})));
  return p.simplified();
}

QPainterPath video() {
  QPainterPath p = stroked(roundRect({2.5, 6, 13, 12}, 2.5));
  QPainterPath lens = polyline({{15.5, 10.5}, {21.5, 7}, {21.5, 17}, {15.5, 13.5}});
  lens.closeSubpath();
  // United rather than added, because the frame's stroke reaches x = 16.6 and covers the lens's
  // left edge at 15.5.
  return p.united(lens);
}

QPainterPath eject() {
  QPainterPath p = polyline({{12, 4}, {20, 13}, {4, 13}});
  p.closeSubpath();
  p.addPath(roundRect({4, 16, 16, 3}, 1));
  return p;
}

QPainterPath nosign() {
  QPainterPath p = ring();
  // The ends lie 6.7 units off the centre both ways, about 9.5 along the diagonal, so they meet
  // the middle of the ring's stroke.
  p.addPath(stroked(polyline({{5.3, 5.3}, {18.7, 18.7}})));
  return p.simplified();
}

QPainterPath cable(bool slashed) {
  QPainterPath p = stroked(roundRect({8, 2.5, 8, 9}, 1.5));
  p.addPath(stroked(polyline({{12, 11.5}, {12, 21.5}})));
  // Thinner than the default so the two slots stay apart: 0.5 from the frame's inner edge and 2
  // from each other.
  p.addPath(stroked(polyline({{10.3, 5.5}, {10.3, 7}}), 1.4));
  p.addPath(stroked(polyline({{13.7, 5.5}, {13.7, 7}}), 1.4));
  if (slashed)
    p.addPath(stroked(polyline({{3.5, 3.5}, {20.5, 20.5}})));
  return p.simplified();
}

QPainterPath hourglass() {
  QPainterPath p = polyline({{5.5, 3}, {18.5, 3}});
  p.addPath(polyline({{5.5, 21}, {18.5, 21}}));
  p.addPath(polyline({{7, 3}, {7, 6}, {12, 12}, {7, 18}, {7, 21}}));
  p.addPath(polyline({{17, 3}, {17, 6}, {12, 12}, {17, 18}, {17, 21}}));
  return stroked(p);
}

QPainterPath tray() {
  QPainterPath p =
      polyline({{2.5, 13}, {2.5, 20}, {21.5, 20}, {21.5, 13}, {16, 13}, {15, 15.5}, {9, 15.5}, {8, 13}, {2.5, 13}});
  p.addPath(polyline({{6, 4}, {18, 4}}));
  p.addPath(polyline({{5, 7.5}, {19, 7.5}}));
  p.addPath(polyline({{4, 11}, {20, 11}}));
  return stroked(p);
}

QPainterPath squares(bool plus) {
  QPainterPath p = stroked(roundRect({8, 8, 13.5, 13.5}, 2.5));
  // The rear square is drawn only where it shows. Its ends stop at 4.5, whose caps reach 5.6,
  // short of the front square's outer edge at 6.9.
  p.addPath(stroked(polyline({{4.5, 16}, {2.5, 16}, {2.5, 2.5}, {16, 2.5}, {16, 4.5}})));
  if (plus) {
    // 14.75 is the centre of the front square: 8 + 13.5 / 2.
    p.addPath(stroked(polyline({{14.75, 11.5}, {14.75, 18}}), 1.8));
    p.addPath(stroked(polyline({{11.5, 14.75}, {18, 14.75}}), 1.8));
  }
  return p.simplified();
}

QPainterPath saveStack() {
  QPainterPath p = stroked(polyline({{8, 9}, {3, 9}, {3, 21.5}, {21, 21.5}, {21, 9}, {16, 9}}));
  p.addPath(arrow(180, 2.5, 16));
  return p.simplified();
}

QPainterPath squareMark(bool minus) {
  QPainterPath box = roundRect({2.5, 2.5, 19, 19}, 4);
  // The mark is cut out of the filled box, so whatever lies behind the symbol shows through it.
  return knockOut(box, minus ? stroked(polyline({{7, 12}, {17, 12}}), 2.6) : check());
}

QPainterPath checklist() {
  QPainterPath p;
  for (qreal y : {6.0, 12.0, 18.0}) {
    p.addPath(stroked(polyline({{2.5, y}, {4.5, y + 2}, {7.5, y - 2}}), 1.8));
    p.addPath(stroked(polyline({{11, y}, {21, y}})));
  }
  return p.simplified();
}

QPainterPath camera() {
  QPainterPath p = stroked(polyline({{2.5, 8}, {2.5, 2.5}, {8, 2.5}}));
  p.addPath(stroked(polyline({{16, 2.5}, {21.5, 2.5}, {21.5, 8}})));
  p.addPath(stroked(polyline({{21.5, 16}, {21.5, 21.5}, {16, 21.5}})));
  p.addPath(stroked(polyline({{8, 21.5}, {2.5, 21.5}, {2.5, 16}})));
  p.addPath(stroked(circle(12, 12, 4)));
  return p.simplified();
}

QPainterPath hand() {
  QPainterPath p;
  p.moveTo(3, 17);
  p.cubicTo(7, 6, 11, 6, 11, 12);
  p.cubicTo(11, 18, 16, 18, 21, 7);
  return stroked(p);
}

QPainterPath signature() {
  QPainterPath p = hand();
  p.addPath(stroked(polyline({{3, 21}, {21, 21}}), 1.5));
  return p.simplified();
}

QPainterPath swap() {
  QPainterPath p = ring();
  // The line turns back from its tip once, giving half an arrowhead on the outer side and leaving
  // the space between the two arrows free.
  p.addPath(stroked(polyline({{7, 9.5}, {17, 9.5}, {14.5, 7}}), 1.8));
  p.addPath(stroked(polyline({{17, 14.5}, {7, 14.5}, {9.5, 17}}), 1.8));
  return p.simplified();
}

QPainterPath magnifier() {
  QPainterPath p = stroked(circle(10, 10, 6.5));
  // The handle starts about 7.1 from the lens's centre, within the rim's stroke (5.4 to 7.6), so
  // it joins the rim without showing inside the lens.
  p.addPath(stroked(polyline({{15, 15}, {21, 21}}), 2.6));
  return p.simplified();
}

QPainterPath pause() {
  QPainterPath p = ring();
  p.addPath(stroked(polyline({{9.5, 8.5}, {9.5, 15.5}})));
  p.addPath(stroked(polyline({{14.5, 8.5}, {14.5, 15.5}})));
  return p.simplified();
}

QPainterPath gear() {
  QPainterPath p = stroked(circle(12, 12, 6));
  p.addPath(stroked(circle(12, 12, 2.2), 1.8));
  for (int tooth = 0; tooth < 8; ++tooth) {
    const qreal angle = tooth * M_PI / 4;
    // Each tooth runs outwards from the ring's centre line, the first from (18, 12) to (21.5, 12);
    // its round cap reaches 10.8 from the centre, still within the box.
    p.addPath(stroked(polyline({{12 + 6 * std::cos(angle), 12 + 6 * std::sin(angle)},
                                {12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle)}}),
                      2.6));
  }
  return p.simplified();
}

QPainterPath keyboard() {
  QPainterPath p = stroked(roundRect({2, 6, 20, 12}, 2));
  for (qreal x : {6.0, 9.5, 13.0, 16.5})
    p.addPath(circle(x, 10, 0.9));
  p.addPath(stroked(polyline({{8, 14.5}, {16, 14.5}}), 1.6));
  return p.simplified();
}

QPainterPath swapArrows() {
  QPainterPath p = stroked(polyline({{3, 8.5}, {20, 8.5}, {16.5, 5}}), 1.9);
  p.addPath(stroked(polyline({{21, 15.5}, {4, 15.5}, {7.5, 19}}), 1.9));
  return p.simplified();
}

QPainterPath textFormat() {
  QPainterPath p = stroked(polyline({{2, 19}, {7.5, 5}, {13, 19}}), 2);
  // At this height the legs are at about x = 4 and 11, so the bar's ends disappear in their
  // strokes.
  p.addPath(stroked(polyline({{4.2, 14}, {10.8, 14}}), 1.8));
  p.addPath(stroked(circle(17.5, 15.5, 3.3), 1.8));
  p.addPath(stroked(polyline({{20.8, 11.5}, {20.8, 19}}), 1.8));
  return p.simplified();
}

QPainterPath film() {
  QPainterPath p = stroked(roundRect({4, 2.5, 16, 19}, 1.5));
  p.addPath(stroked(polyline({{8, 2.5}, {8, 21.5}}), 1.6));
  p.addPath(stroked(polyline({{16, 2.5}, {16, 21.5}}), 1.6));
  p.addPath(stroked(polyline({{8, 12}, {16, 12}}), 1.6));
  return p.simplified();
}

QPainterPath phoneWarning() {
  QPainterPath p = phone();
  // Shorter than in the other warnings: the mark ends at y = 15.9, above the dot that phone() has
  // from 17.5.
  p.addPath(exclamation(6.5, 11.5, 14.5));
  return p.simplified();
}

struct SymbolEntry {
  const char *themeName;
  std::function<QPainterPath()> path;
};

// Made on the first call and unchanged afterwards, so iterators into it stay valid. Symbols may
// share a theme icon: chevron.right and arrow.right both use go-next and look alike under a theme,
// though their outlines differ.
const QHash<QString, SymbolEntry> &table() {
  static const QHash<QString, SymbolEntry> entries = {
      {"xmark", {"window-close", [] { return xmark(); }}},
      {"xmark.circle", {"window-close", [] { return ring().united(xmark(8.5)); }}},
      {"exclamationmark.triangle",
       {"dialog-warning",
        [] {
          QPainterPath p = stroked(polyline({{12, 3}, {22, 20.5}, {2, 20.5}, {12, 3}}));
          p.addPath(exclamation(9, 14, 17.5));
          return p.simplified();
        }}},
      {"exclamationmark.triangle.fill", {"dialog-warning", filledTriangle}},
      {"exclamationmark.octagon.fill",
       {"dialog-error",
        [] {
          QPainterPath oct;
          for (int i = 0; i < 8; ++i) {
            // Starting at half a step puts flat sides, not corners, at the top, bottom, left and
            // right. The first corner is at about (22.2, 16.2).
            const qreal a = (22.5 + 45.0 * i) * M_PI / 180;
            const QPointF p(12 + 11 * std::cos(a), 12 + 11 * std::sin(a));
            i ? oct.lineTo(p) : oct.moveTo(p);
          }
          oct.closeSubpath();
          return knockOut(oct, exclamation(6.5, 13, 17));
        }}},
      {"exclamationmark.circle.fill", {"dialog-error", [] { return knockOut(disc(), exclamation(6.5, 13, 17)); }}},
      {"info.circle",
       {"dialog-information",
        [] {
          QPainterPath p = ring();
          p.addPath(stroked(polyline({{12, 11}, {12, 17}}), 2.4));
          p.addPath(circle(12, 7.5, 1.4));
          return p.simplified();
        }}},
      {"nosign", {"action-unavailable", nosign}},
      {"ellipsis", {"view-more", ellipsis}},
      {"chevron.down", {"go-down", [] { return chevron(0); }}},
      {"chevron.left", {"go-previous", [] { return chevron(90); }}},
      {"chevron.right", {"go-next", [] { return chevron(-90); }}},
      {"arrow.right", {"go-next", [] { return arrow(90); }}},
      {"arrow.up.to.line",
       {"go-top",
        [] {
          // The tip at y = 8 leaves room for the bar at 3: its stroke ends at 4.1 and the arrow's
          // begins at 6.9.
          QPainterPath p = arrow(0, 21, 8);
          p.addPath(stroked(polyline({{4, 3}, {20, 3}})));
          return p.simplified();
        }}},
      {"arrow.down.to.line",
       {"go-bottom",
        [] {
          // The half turn mirrors the ends about 12, so 21 becomes 3 and the tip at 8 becomes 16,
          // above the bar at 21.
          QPainterPath p = arrow(180, 21, 8);
          p.addPath(stroked(polyline({{4, 21}, {20, 21}})));
          return p.simplified();
        }}},
      {"arrow.down.circle",
       {"go-down",
        [] {
          QTransform small;
          // At 0.6 the arrow's tip comes to 12 + 8 * 0.6 = 16.8, well inside the ring.
          small.translate(12, 12).scale(0.6, 0.6).translate(-12, -12);
          return ring().united(small.map(arrow(180)));
        }}},
      {"arrow.left.arrow.right.circle", {"emblem-synchronizing", swap}},
      {"checkmark.circle", {"emblem-ok", [] { return ring().united(check(0.8)); }}},
      {"checkmark.circle.fill", {"emblem-ok", [] { return knockOut(disc(), check(0.8)); }}},
      {"checkmark.square.fill", {"object-select", [] { return squareMark(false); }}},
      {"minus.square.fill", {"list-remove", [] { return squareMark(true); }}},
      {"checklist", {"view-list-bullet", checklist}},
      {"clock.arrow.circlepath", {"document-open-recent", clockArrow}},
      {"arrow.clockwise", {"view-refresh", clockwise}},
      {"doc", {"text-x-generic", document}},
      {"doc.on.doc", {"edit-copy", [] { return squares(false); }}},
      {"plus.square.on.square", {"edit-copy", [] { return squares(true); }}},
      {"square.and.arrow.down.on.square", {"document-save", saveStack}},
      {"folder", {"folder", [] { return folder(false); }}},
      {"folder.fill", {"folder", [] { return folder(true); }}},
      {"folder.badge.plus",
       {"folder-new",
        [] {
          QPainterPath p = folder(false);
          p.addPath(stroked(polyline({{12, 10.5}, {12, 16.5}}), 1.8));
          p.addPath(stroked(polyline({{9, 13.5}, {15, 13.5}}), 1.8));
          return p.simplified();
        }}},
      {"photo", {"image-x-generic", photo}},
      {"photo.on.rectangle", {"image-x-generic", photo}},
      {"music.note", {"audio-x-generic", musicNote}},
      {"video", {"video-x-generic", video}},
      {"trash", {"user-trash", trash}},
      {"eject", {"media-eject", eject}},
      {"externaldrive", {"drive-harddisk", drive}},
      {"internaldrive", {"drive-harddisk", drive}},
      {"eye", {"view-preview", eye}},
      {"pencil", {"document-edit", pencil}},
      {"sdcard", {"media-flash", sdcard}},
      {"tray.full", {"mail-folder-inbox", tray}},
      {"hourglass", {"appointment-soon", hourglass}},
      {"lock.iphone", {"system-lock-screen", [] { return lockOn(phone(), false); }}},
      {"lock.open.iphone", {"changes-allow", [] { return lockOn(phone(), true); }}},
      {"iphone.gen3.badge.exclamationmark", {"phone", phoneWarning}},
      {"cable.connector", {"network-wired", [] { return cable(false); }}},
      {"cable.connector.slash", {"network-wired-disconnected", [] { return cable(true); }}},
      {"square.grid.2x2", {"view-grid", grid}},
      {"list.bullet", {"view-list", bullets}},
      {"rectangle.split.3x1", {"view-column", columns}},
      {"camera.viewfinder", {"camera-photo", camera}},
      {"hand.draw", {"document-edit", hand}},
      {"signature", {"document-edit", signature}},
      {"pause.circle", {"media-playback-pause", pause}},
      {"magnifyingglass", {"edit-find", magnifier}},
      {"gearshape", {"preferences-system", gear}},
      {"iphone", {"phone", phone}},
      {"keyboard", {"input-keyboard", keyboard}},
      {"arrow.left.arrow.right", {"network-transmit-receive", swapArrows}},
      {"textformat", {"format-text-bold", textFormat}},
      {"film", {"video-x-generic", film}},
  };
  return entries;
}

} // namespace

// Empty for an unknown symbol, which themed() takes as having no theme icon.
QString Symbols::themeName(const QString &symbol) {
  const auto it = table().constFind(symbol);
  return it == table().cend() ? QString() : QString::fromLatin1(it->themeName);
}

bool Symbols::known(const QString &symbol) { return table().contains(symbol); }

QPainterPath Symbols::fallbackPath(const QString &symbol) {
  static QHash<QString, QPainterPath> made;
  if (const auto it = made.constFind(symbol); it != made.cend())
    return *it;
  const auto entry = table().constFind(symbol);
  // An unknown symbol gets a plain ring instead of an empty space, and that ring is kept under its
  // name like the others.
  QPainterPath path = entry == table().cend() ? ring() : entry->path();
  // Every stand-in is an exact outline (a stroke, simplified() or a boolean
  // operation, whose holes and cut marks the odd-even rule leaves open) or
  // parts that do not overlap; the winding rule would fill the holes.
  path.setFillRule(Qt::OddEvenFill);
  made.insert(symbol, path);
  return path;
}

// Asked anew each time and not remembered, so a change of icon theme counts from the next paint
// on.
bool Symbols::themed(const QString &symbol) {
  const QString name = themeName(symbol);
  return !name.isEmpty() && !QIcon::themeName().isEmpty() && QIcon::hasThemeIcon(name);
}

void Symbols::paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &color) {
  const qreal side = std::min(box.width(), box.height());
  if (side <= 0)
    return;
  // The largest square centred in the box: one of 30 by 20 gives a side of 20, starting 5 from the
  // left.
  const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  if (themed(symbol)) {
    // Rendering at the device's own ratio keeps the glyph sharp: 13 points at ratio 2 become 26
    // pixels. A painter without a device counts as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph = pixmap(symbol, qCeil(side), color, ratio);
    // The source rectangle is in the pixmap's real pixels, not points, so size() covers the whole
    // glyph at any ratio.
    painter.drawPixmap(square, glyph, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(square.topLeft());
  // From here on one unit is a 24th of the side, so a side of 48 doubles the outline and its line
  // width.
  painter.scale(side / 24.0, side / 24.0);
  // The outlines already contain their stroke; a pen would thicken them.
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(fallbackPath(symbol));
  painter.restore();
}

QPixmap Symbols::pixmap(const QString &symbol, int side, const QColor &color, qreal devicePixelRatio) {
  // Rounded up, so 13 at ratio 1.5 gives 20 pixels rather than 19.5. The least of 1 keeps the
  // image valid for painting when the side is 0.
  const int pixels = qMax(1, qCeil(side * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in a scope of its own because it must have finished with the image before
    // that is turned into a pixmap.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (themed(symbol)) {
      const QString name = themeName(symbol);
      // The symbolic variant is preferred because the recolouring below keeps only the icon's
      // shape; a full-colour icon would become a flat silhouette.
      const QIcon themedIcon = QIcon::hasThemeIcon(name + QStringLiteral("-symbolic"))
                                   ? QIcon::fromTheme(name + QStringLiteral("-symbolic"))
                                   : QIcon::fromTheme(name);
      // QIcon may return a smaller pixmap than asked for, so it is stretched over the full image.
      painter.drawPixmap(QRect(0, 0, pixels, pixels), themedIcon.pixmap(QSize(pixels, pixels)));
      // From here the fill replaces the colour but keeps the alpha already there, so only the
      // glyph's own pixels take `color`, soft edges included.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(image.rect(), color);
    } else {
      // Scaled by real pixels, not by `side`, since the image does not carry the device pixel
      // ratio.
      painter.scale(pixels / 24.0, pixels / 24.0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPath(fallbackPath(symbol));
    }
  }
  QPixmap out = QPixmap::fromImage(image);
  // Marks the pixels as dense, so 26 of them at ratio 2 take up 13 points in a layout.
  out.setDevicePixelRatio(devicePixelRatio);
  return out;
}

// Holds renderings for ratios 1 and 2, so a side of 16 gives 16 and 32 pixels for QIcon to choose
// from. The colour is fixed in both: a new colour needs a new icon.
QIcon Symbols::icon(const QString &symbol, const QColor &color, int side) {
  QIcon out;
  out.addPixmap(pixmap(symbol, side, color, 1.0));
  out.addPixmap(pixmap(symbol, side, color, 2.0));
  return out;
}

} // namespace vantorell
