#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vantorell {

// One group of a settings form: rows on a rounded raised card, a hairline
// between rows. A row is either a label with its control at the row's end,
// or content that takes the whole row.
class SettingsCard : public QWidget {
  Q_OBJECT

public:
  explicit SettingsCard(QWidget *parent = nullptr);

  // A row of `label` and, at its end, `control` (which takes the rest of the
  // row when its horizontal policy expands); answers the row.
  QWidget *addRow(const QString &label, QWidget *control);
  // A row holding `content` alone; answers the row.
  QWidget *addRow(QWidget *content);
  // Removes every row; each is deleted once the event loop turns.
  void clear();
  int rowCount() const;
  QWidget *row(int index) const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QWidget *wrap(QWidget *content);

  QVBoxLayout *m_rows;
};

} // namespace vantorell
