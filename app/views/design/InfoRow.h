#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vantorell {

// One label-and-value row of an InfoGrid: the label in the secondary colour,
// one line, at least 72 points wide and right-aligned; the value stretched
// to the rest of the row. The grid takes ownership of both widgets.
struct InfoRow {
  static constexpr int labelWidth = 72;

  InfoRow(const QString &label, QWidget *value);
  // A value shown as text: "—" when empty, selectable, at most two lines,
  // with `help` (else the value itself) as its tooltip.
  static InfoRow text(const QString &label, const QString &value, const QString &help = {});

  QLabel *label;
  QWidget *value;
};

} // namespace vantorell
