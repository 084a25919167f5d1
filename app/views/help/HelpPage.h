#pragma once

#include "views/help/HelpTopic.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace vantorell {

class IconBadge;

// One topic's page: a badge and the title, then each section with its
// heading and its lines, numbered for steps. At most 620 points wide with 24
// points of padding; every line wraps to as many lines as it needs and can
// be selected.
class HelpPage : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxWidth = 620;
  static constexpr int kPadding = 24;

  explicit HelpPage(HelpTopic topic, QWidget *parent = nullptr);

  HelpTopic topic() const { return m_topic; }
  QLabel *titleLabel() const { return m_title; }
  IconBadge *badge() const { return m_badge; }
  // The section headings shown, in order.
  QList<QLabel *> headings() const { return m_headings; }
  // Every line's text, in order.
  QList<QLabel *> lines() const { return m_lines; }
  // The step number beside each line; null for a line of a section that is
  // not numbered.
  QList<QLabel *> numbers() const { return m_numbers; }

private:
  HelpTopic m_topic;
  QLabel *m_title;
  IconBadge *m_badge;
  QList<QLabel *> m_headings;
  QList<QLabel *> m_lines;
  QList<QLabel *> m_numbers;
};

} // namespace vantorell
