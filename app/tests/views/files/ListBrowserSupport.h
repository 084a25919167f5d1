#pragma once
// What the list and column view tests share: a window's model on the
// simulated phone, its own thumbnails and media facts over the test's phone
// center, fixtures with pictures and taken dates, and mouse helpers.

#include "model/browser/BrowserModelSupport.h"
#include "views/design/AccessibleWords.h"

#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

namespace vantorell::testing {

class FileViewTest : public BrowserModelTest {
protected:
  // One file of a fixture: its path, and optionally a picture for its bytes
  // and a taken date.
  struct ViewFile {
    ViewFile(const char *path) : path(QString::fromUtf8(path)) {}
    ViewFile(const char *path, bool picture, std::optional<qint64> taken = std::nullopt)
        : path(QString::fromUtf8(path)), picture(picture), taken(taken) {}
    QString path;
    bool picture = false;
    std::optional<qint64> taken;
  };

  void TearDown() override {
    dropViews();
    facts.reset();
    thumbnails.reset();
    BrowserModelTest::TearDown();
  }
  // Tests destroy their views here, before the model goes.
  virtual void dropViews() {}

  QByteArray viewFixture(const std::vector<ViewFile> &files) {
    QJsonArray list;
    for (const ViewFile &file : files) {
      QJsonObject item{{"path", file.path}};
      if (file.picture)
        item["source"] = smallPicture();
      else
        item["size"] = 10;
      if (file.taken)
        item["taken"] = *file.taken;
      list.append(item);
    }
    const QJsonObject phone{{"bare", true}, {"model", "Test Phone"}, {"manufacturer", "Maker"}, {"files", list}};
    return QJsonDocument(phone).toJson(QJsonDocument::Compact);
  }

  // Opens the window on `fixture` at `path`, with the caches.
  void openAt(const QByteArray &fixture, const QString &path) {
    openWindow(fixture);
    thumbnails = std::make_unique<Thumbnails>(*center);
    facts = std::make_unique<MediaFacts>(*center);
    model->go(folder(path));
    settle();
  }

  // The one context menu open on `owner`, if any.
  template <class W> static QMenu *openMenu(W *owner) {
    for (QMenu *menu : owner->template findChildren<QMenu *>())
      if (menu->isVisible())
        return menu;
    return nullptr;
  }
  static QStringList titlesOf(const QMenu &menu) {
    QStringList titles;
    for (const QAction *action : menu.actions())
      if (!action->isSeparator())
        titles << AccessibleWords::menuItemName(action->text()); // as read, without its key's mark
    return titles;
  }

  // Presses, moves and releases the left button on `widget` as a person does.
  static void press(QWidget *widget, const QPointF &at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  }
  static void moveTo(QWidget *widget, const QPointF &at) {
    QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  }
  static void release(QWidget *widget, const QPointF &at) {
    QMouseEvent event(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  }
  static void rightClick(QWidget *widget, const QPoint &at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &event);
  }

  std::unique_ptr<Thumbnails> thumbnails;
  std::unique_ptr<MediaFacts> facts;

private:
  QString smallPicture() {
    const QString path = m_pictures.filePath(QStringLiteral("small.png"));
    if (!QFileInfo::exists(path)) {
      QImage image(4, 3, QImage::Format_RGB32);
      image.fill(Qt::red);
      EXPECT_TRUE(image.save(path, "PNG"));
    }
    return path;
  }

  QTemporaryDir m_pictures;
};

} // namespace vantorell::testing
