#pragma once
// One folder of the clean-up sheet: a focusable row that ticks or unticks
// the folder as a whole, with the tick box, the folder's label, its file
// count and its size. Clicking it, or Space while it has the focus, emits
// clicked(); Right and Left ask to list its files or to hide them. It draws
// its own pressed background and dashed focus ring, and reads as a check box
// that can be expanded.

#include "model/backuprules/CheckState.h"

#include <QAbstractButton>

#include <optional>

namespace vantorell {

class BackupCleanupRow : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kMinimumHeight = 44;
  static constexpr int kSizeColumn = 64;

  BackupCleanupRow(QString id, QString title, CheckState state, std::optional<QString> detail,
                   std::optional<qint64> size, QWidget *parent = nullptr);

  const QString &id() const { return m_id; }
  const QString &title() const { return m_title; }
  CheckState state() const { return m_state; }
  const std::optional<QString> &detail() const { return m_detail; }
  // What the size column shows: the size for people, else "…".
  QString sizeText() const;
  // The row's value in words ("ticked, 3 MB"). A screen reader hears the
  // tick as the check box's state and only the size as its description.
  QString accessibleValue() const;
  // Whether its files are listed under it.
  void setOpen(bool open);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  // The row took the keyboard focus.
  void focused(const QString &id);
  // Right (true) or Left (false) while it has the focus.
  void openRequested(const QString &id, bool open);

protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString m_id;
  QString m_title;
  CheckState m_state;
  std::optional<QString> m_detail;
  std::optional<qint64> m_size;
};

} // namespace vantorell
