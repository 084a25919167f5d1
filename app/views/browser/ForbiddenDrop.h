#pragma once

#include <QObject>

namespace vantorell {

class BrowserModel;

// The drop target of a shortcut row, installed on the row as an event filter:
// files dragged over it are refused with "Shortcuts can't take files. Drop on
// a folder." and a drop there does nothing.
class ForbiddenDrop : public QObject {
  Q_OBJECT

public:
  ForbiddenDrop(BrowserModel *model, QWidget *row);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  BrowserModel *m_model;
};

} // namespace vantorell
