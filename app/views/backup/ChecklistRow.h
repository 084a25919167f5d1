#pragma once

#include "model/backuprules/CheckState.h"

#include <QAbstractButton>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;

namespace vantorell {

class BusySpinner;
class CheckGlyph;
class ElidedLabel;

// One row of a backup checklist: a focusable button with a tick box, a title
// (cut in the middle), an optional detail and a size column (a spinner while
// counting, else the size, else "…"), at least 44 points high and as wide as
// it is given. A click runs the action. Focusing the row reports its id
// (focusTaken), and the owner says whether the row is the focused one
// (setFocused), which draws the dashed ring; the platform's ring is off. For
// assistive technology the row is one element named by its title whose value
// says its tick state; it is checkable, checked while ticked, so that it reads
// as a toggle.
class ChecklistRow : public QAbstractButton {
  Q_OBJECT

public:
  // What one row shows; built afresh whenever its list changes.
  struct Fields {
    QString id;
    QString title;
    CheckState state = CheckState::off;
    std::optional<QString> detail;
    std::optional<QString> size; // the size column's text once counted
    bool counting = false;
    int indent = 0;
    std::function<void()> action;
  };

  static constexpr int minimumRowHeight = 44;
  static constexpr int sizeColumnWidth = 64;

  explicit ChecklistRow(Fields fields, QWidget *parent = nullptr);

  void setFields(Fields fields);
  const Fields &fields() const { return m_fields; }
  const QString &id() const { return m_fields.id; }

  // Draws the focus ring; the section's focus value names this row.
  void setFocused(bool focused);
  bool focused() const { return m_focused; }

  // The row's value in words: "ticked" (and ", " and the size when there
  // is one), "some folders unticked" or "not ticked". A screen reader hears
  // the tick as the check box's state and only the size as its description.
  QString accessibleValue() const;
  static QString accessibleValue(CheckState state, const std::optional<QString> &size);

  // What shows, for tests and the automation.
  QString titleText() const;
  bool titleDimmed() const;
  QString detailText() const;
  // The size column's text; empty while the spinner shows.
  QString sizeText() const;
  bool showsSpinner() const;
  CheckGlyph *glyph() const { return m_glyph; }

Q_SIGNALS:
  // The row took the keyboard focus.
  void focusTaken(const QString &id);

protected:
  void paintEvent(QPaintEvent *event) override;
  // The tick follows the state it is given, never the click itself.
  void nextCheckState() override {}
  void focusInEvent(QFocusEvent *event) override;
  bool event(QEvent *event) override;

private:
  void refresh();

  Fields m_fields;
  bool m_focused = false;
  CheckGlyph *m_glyph;
  ElidedLabel *m_title;
  QLabel *m_detail;
  QLabel *m_size;
  BusySpinner *m_spinner;
};

} // namespace vantorell
