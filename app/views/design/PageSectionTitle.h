#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace vantorell {

class ElidedLabel;

// A section title row: the title in the headline style, an optional detail
// (callout, secondary, one line shortened at its end), a flexible space of at
// least 8 points and a trailing widget, 8 points apart.
class PageSectionTitle : public QWidget {
  Q_OBJECT

public:
  PageSectionTitle(const QString &title, const std::optional<QString> &detail = std::nullopt,
                   QWidget *trailing = nullptr, QWidget *parent = nullptr);

  QLabel *titleLabel() const { return m_title; }
  ElidedLabel *detailLabel() const { return m_detail; }

private:
  QLabel *m_title;
  ElidedLabel *m_detail = nullptr;
};

} // namespace vantorell
