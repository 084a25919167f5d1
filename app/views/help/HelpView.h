#pragma once

#include "views/help/HelpTopic.h"

#include <QWidget>

#include <optional>

class QListWidget;
class QScrollArea;
class QSplitter;

namespace vantorell {

class HelpPage;

// The Help window's content: the list of topics beside the page of the one
// chosen. It opens on the first topic; with no topic chosen the page is
// empty.
class HelpView : public QWidget {
  Q_OBJECT

public:
  static constexpr int kListMinWidth = 240;
  static constexpr int kListIdealWidth = 280;
  static constexpr int kListMaxWidth = 320;
  static constexpr QSize kMinimumSize{680, 440};

  explicit HelpView(QWidget *parent = nullptr);

  std::optional<HelpTopic> topic() const;
  // Chooses `topic`, or no topic.
  void setTopic(std::optional<HelpTopic> topic);

  QSplitter *splitter() const { return m_splitter; }
  QListWidget *list() const { return m_list; }
  QScrollArea *detail() const { return m_detail; }
  // The page shown; null with no topic chosen.
  HelpPage *page() const { return m_page; }

private:
  void showTopic();

  QSplitter *m_splitter;
  QListWidget *m_list;
  QScrollArea *m_detail;
  HelpPage *m_page = nullptr;
};

} // namespace vantorell
