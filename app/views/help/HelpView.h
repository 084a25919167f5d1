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

  QSplitter *splitter() const { return splitter_; }
  QListWidget *list() const { return list_; }
  QScrollArea *detail() const { return detail_; }
  // The page shown; null with no topic chosen.
  HelpPage *page() const { return page_; }

private:
  void showTopic();

  QSplitter *splitter_;
  QListWidget *list_;
  QScrollArea *detail_;
  HelpPage *page_ = nullptr;
};

} // namespace vantorell
