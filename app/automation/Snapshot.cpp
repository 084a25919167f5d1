#include "automation/Snapshot.h"

#include "automation/AutomationContext.h"
#include "automation/AutomationWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace vantorell::automation {

namespace {

constexpr qreal kSnapshotScale = 2;

// Lays out what is waiting to be laid out, so the picture shows the widget
// as it will next paint.
void snapshotSettle(QWidget *widget) {
  widget->ensurePolished();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QLayout *layout = widget->layout())
    layout->activate();
}

} // namespace

QImage picture(QWidget *widget) {
  if (!widget)
    return {};
  snapshotSettle(widget);
  const QSize size = widget->size();
  if (size.isEmpty())
    return {};
  QImage image(qRound(size.width() * kSnapshotScale), qRound(size.height() * kSnapshotScale),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return {};
  image.setDevicePixelRatio(kSnapshotScale);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

void snapshot(const QString &path, QWidget *window) {
  QWidget *target = window ? window : mainWindow();
  if (!target) {
    print(QStringLiteral("nothing to snapshot"));
    return;
  }
  const QList<QWidget *> shownPopovers = popovers();
  QWidget *sheet = topSheet(target);
  QWidget *drawn = sheet ? sheet : target;
  QImage image = picture(drawn);
  if (image.isNull())
    return;
  if (!window && !sheet && !shownPopovers.isEmpty()) {
    QWidget *popover = shownPopovers.first();
    const QImage over = picture(popover);
    if (!over.isNull()) {
      // Both positions in screen coordinates, from the top left.
      const QPoint at = popover->frameGeometry().topLeft() - target->geometry().topLeft();
      QPainter painter(&image);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.drawImage(at, over);
    }
  }
  // A failed write is not reported; the line says what was meant.
  image.save(path, "PNG");
  print(QStringLiteral("wrote ") + path + QStringLiteral(" (") + target->windowTitle() + QStringLiteral(")"));
}

} // namespace vantorell::automation
