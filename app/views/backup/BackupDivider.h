#pragma once

#include <QFrame>

namespace vantorell {

// The thin line between rows of the backup views, in Theme::hairline.
class BackupDivider : public QFrame {
  Q_OBJECT

public:
  explicit BackupDivider(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

} // namespace vantorell
