#pragma once
// The jobs of the transfer center, newest first, one TransferRow each, under
// a header whose "Clear Finished" shows while a listed job has ended. In a
// browser window's popover it has a footer with "Open in Window"; in the
// transfers window it has none and takes all the height it is given.
//
// The list adds, moves and removes rows only when the job list or a job's
// hidden flag changes; a snapshot reaches only its own row, and the header
// keeps a set of the listed jobs that have ended, so a snapshot costs the
// list nothing but one lookup. Main thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class PhoneCenter;
class TransferJob;
class TransferRow;
class TransfersFeed;

class TransfersList : public QWidget {
  Q_OBJECT
public:
  static constexpr int kPopoverScrollHeight = 420;

  // `model`: the window of the popover; none in the transfers window.
  TransfersList(BrowserModel *model, bool inWindow, PhoneCenter &center, TransfersFeed &feed,
                QWidget *parent = nullptr);
  TransfersList(BrowserModel *model, bool inWindow, QWidget *parent = nullptr);
  ~TransfersList() override;

  bool inWindow() const { return m_inWindow; }
  // The rows in the order shown.
  std::vector<TransferRow *> rows() const;
  QPushButton *clearButton() const { return m_clear; }
  QPushButton *openButton() const { return m_open; }
  QLabel *emptyText() const { return m_empty; }
  QScrollArea *scrollArea() const { return m_scroll; }

  // "Open in Window": closes the popover, then opens the transfers window.
  void openInWindow();

  QSize sizeHint() const override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Tracked {
    std::shared_ptr<TransferJob> job;
    TransferRow *row = nullptr;
  };

  // Follows the feed's job list: tracks new jobs, drops gone ones, lays
  // the listed rows out in order.
  void syncJobs();
  void layOutRows();
  void scheduleLayout();
  void jobStateChanged(std::uint64_t id);
  void updateClearButton();
  void scheduleOrder();
  void nameRows();
  void orderTabs();
  void fitScrollHeight();
  void catchUpRows();

  QPointer<BrowserModel> m_model;
  bool m_inWindow;
  PhoneCenter &m_center;
  TransfersFeed &m_feed;
  QPushButton *m_clear;
  QScrollArea *m_scroll;
  QWidget *m_content;
  QVBoxLayout *m_rowsLayout;
  QLabel *m_empty;
  QPushButton *m_open = nullptr;
  std::unordered_map<std::uint64_t, Tracked> m_tracked;
  std::vector<std::uint64_t> m_order;           // listed job ids as laid out
  std::unordered_set<std::uint64_t> m_finished; // listed jobs that have ended
  bool m_layoutPending = false;
  bool m_orderPending = false;
};

} // namespace vantorell
