#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;

namespace vantorell {

class SheetHeader;

// The frame of every sheet: the header band, the content area on the sheet
// background (24 points of padding, scrolling or not) and the footer bar
// with the status on the left and the actions on the right, under a
// hairline. In a sheet it is exactly `width` wide; filling a window it may be
// narrowed to the smaller of `width` and 640 points and grows with the
// window.
class SheetScaffold : public QWidget {
  Q_OBJECT

public:
  struct Setup {
    QString title;
    std::optional<QString> subtitle;
    QString symbol;
    DynamicColor tint;
    qreal width = 560;
    qreal maxContentHeight = 480;
    std::optional<qreal> minContentHeight;
    bool scrolls = false;
    bool inWindow = false;
  };

  static constexpr int leastWindowWidth = 640;

  // The scaffold owns `content`, `status` and `actions`; any may be null.
  SheetScaffold(Setup setup, QWidget *content, QWidget *status, QWidget *actions, QWidget *parent = nullptr);

  const Setup &setup() const { return m_setup; }
  SheetHeader *header() const { return m_header; }
  // The content area: the scroll area when the content scrolls, else the
  // padded box around the content.
  QWidget *contentArea() const { return m_contentArea; }
  QScrollArea *scrollArea() const;
  QWidget *footer() const { return m_footer; }
  // Replaces the status view (the footer keeps the callout style).
  void setStatus(QWidget *status);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  Setup m_setup;
  SheetHeader *m_header;
  QWidget *m_contentArea;
  QWidget *m_footer;
  QHBoxLayout *m_footerRow;
  QWidget *m_status = nullptr;
};

} // namespace vantorell
