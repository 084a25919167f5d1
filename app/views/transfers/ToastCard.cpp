#include "views/transfers/ToastCard.h"
#include "views/design/PlainText.h"

#include "model/text/ShownText.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"
#include "views/design/PacedProgressBar.h"
#include "views/design/RaisedSurface.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"
#include "views/transfers/TransferLook.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

// The card's surface and content; the card moves it to slide.
class ToastCard::Body : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    raisedSurface(painter, QRectF(rect()), ToastCard::kRadius, this);
  }
};

namespace {

// What a running card stands for, by its symbol: an import, a backup (or
// its scan), else a copy.
QString runningWork(const ToastItem &item) {
  if (item.symbol == QLatin1String("square.and.arrow.down.on.square"))
    return QStringLiteral("import");
  if (item.symbol == QLatin1String("clock.arrow.circlepath"))
    return QStringLiteral("backup");
  return QStringLiteral("copy");
}

const DynamicColor &toastCardTint(ToastTone tone) {
  switch (tone) {
  case ToastTone::running: return TransferLook::amber();
  case ToastTone::success: return TransferLook::green();
  case ToastTone::failure: return TransferLook::orange();
  }
  return TransferLook::amber();
}

QPushButton *toastCardButton(const QString &title, QWidget *parent) {
  auto *button = new QPushButton(plainActionText(title), parent);
  button->setAutoDefault(false);
  button->hide();
  return button;
}

} // namespace

ToastCard::ToastCard(QWidget *parent) : QWidget(parent), m_body(new Body(this)) {
  setObjectName(QStringLiteral("toastCard"));
  setFixedWidth(kWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto *row = new QHBoxLayout(m_body);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  m_symbol = new SymbolView(QString(), 18, TransferLook::amber(), m_body);
  row->addWidget(m_symbol, 0, Qt::AlignTop);
  auto *column = new QVBoxLayout;
  column->setSpacing(4);
  m_title = new ElidedLabel(QString(), 2, m_body);
  m_title->setFont(Theme::font(TextStyle::callout, QFont::Medium));
  column->addWidget(m_title);
  m_bar = new PacedProgressBar(m_body);
  m_bar->setTextVisible(false);
  m_bar->setRange(0, TransferLook::kBarScale);
  m_bar->setFixedHeight(6);
  m_bar->hide();
  column->addWidget(m_bar);
  m_detail = new ElidedLabel(QString(), 2, m_body);
  m_detail->setElideMode(Qt::ElideMiddle);
  m_detail->setFont(Theme::font(TextStyle::caption));
  m_detail->hide();
  column->addWidget(m_detail);
  m_buttonRow = new QWidget(m_body);
  auto *buttons = new QHBoxLayout(m_buttonRow);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  m_pause = toastCardButton(QStringLiteral("Pause"), m_buttonRow);
  m_cancel = toastCardButton(QStringLiteral("Cancel"), m_buttonRow);
  m_show = toastCardButton(QStringLiteral("Show"), m_buttonRow);
  buttons->addWidget(m_pause);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_show);
  buttons->addStretch(1);
  m_buttonRow->hide();
  column->addWidget(m_buttonRow);
  column->addStretch(1);
  row->addLayout(column, 1);
  // Room for the close button in the corner.
  row->addSpacing(10);

  m_close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), 26, m_body);
  m_body->installEventFilter(this);
  connect(m_pause, &QPushButton::clicked, this, &ToastCard::pauseOrResumePressed);
  connect(m_cancel, &QPushButton::clicked, this, &ToastCard::cancelPressed);
  connect(m_show, &QPushButton::clicked, this, &ToastCard::showPressed);
  connect(m_close, &IconButton::clicked, this, &ToastCard::closePressed);
  // The file under way is read with the bar's value, at its pace.
  connect(m_bar, &PacedProgressBar::told, this, [this] {
    if (m_detailPaced)
      m_detail->setSpokenText(m_detail->text());
  });
}

void ToastCard::setItem(const ToastItem &given, bool hasJob, bool jobHasDestination) {
  // Notices and job cards quote the phone's names, often in the core's own
  // sentences: they show through the gate.
  m_item = given;
  ToastItem item = given;
  item.title = ShownText::sentence(item.title);
  if (item.detail)
    item.detail = ShownText::sentence(*item.detail);
  if (m_symbol->symbol() != item.symbol)
    m_symbol->setSymbol(item.symbol);
  m_symbol->setTint(toastCardTint(item.tone));
  // A running job's title counts its steps; a screen reader reads its
  // steady words, and the step through the bar's value at its pace.
  const QString spoken = item.spokenTitle.isEmpty() ? item.title : ShownText::sentence(item.spokenTitle);
  const bool stepping = item.tone == ToastTone::running && !item.paused;
  m_title->setSpokenText(spoken);
  if (m_title->text() != item.title)
    m_title->setText(item.title);
  if (item.progress)
    m_bar->setProgress(TransferLook::barSteps(item.progress));
  m_bar->setVisible(item.progress.has_value());
  // Paused or ended, the bar reads what it shows at once.
  if (!stepping)
    m_bar->tellNow();
  const bool detail = item.detail && !item.detail->isEmpty();
  if (stepping && !m_detailPaced && detail)
    m_detail->setSpokenText(*item.detail);
  else if (!stepping && m_detailPaced)
    m_detail->setSpokenText(std::nullopt);
  m_detailPaced = stepping && (m_detailPaced || detail);
  if (detail && m_detail->text() != *item.detail)
    m_detail->setText(*item.detail);
  m_detail->setInk(DynamicColor(Theme::secondaryLabel(this)));
  m_detail->setVisible(detail);
  // A notice shows its files; a job card its copies.
  const bool revealing = item.canShow && !hasJob && !item.reveal.isEmpty();
  const bool row = item.canPause || item.canCancel || (item.canShow && hasJob && jobHasDestination) || revealing;
  // A button that goes while it has the focus (Cancel, once the job has
  // stopped) leaves it in the card, not wherever Qt would move it.
  QWidget *focused = QApplication::focusWidget();
  const bool focusHere = focused && isAncestorOf(focused);
  m_buttonRow->setVisible(row);
  m_pause->setVisible(item.canPause);
  m_pause->setText(item.paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  m_cancel->setVisible(item.canCancel);
  m_show->setVisible((item.canShow && hasJob) || revealing);
  m_show->setText(plainActionText(item.showTitle));
  const QString closeHelp = item.tone == ToastTone::running ? QStringLiteral("Make small; it stays until the ") +
                                                                  runningWork(item) + QStringLiteral(" is done")
                                                            : QStringLiteral("Close");
  if (m_close->help() != closeHelp)
    m_close->setHelp(closeHelp);
  // The bar and each button are read with the card they belong to: a stack
  // can hold a Cancel and a Close for every card. Only a changed name is set.
  const auto name = [&spoken](QWidget *widget, const QString &action) {
    renameForScreenReader(widget,
                          action.isEmpty() ? spoken : ShownText::sentence(action) + QStringLiteral(", ") + spoken);
  };
  name(m_bar, QString());
  name(m_pause, item.paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  name(m_cancel, QStringLiteral("Cancel"));
  name(m_show, item.showTitle);
  name(m_close, closeHelp);
  // A new name is announced again: only a changed one is set.
  if (accessibleName() != spoken)
    setAccessibleName(spoken);
  // The detail is read with the title ("Paused", what became of the same
  // names), except the file under way, which only follows the progress.
  const QString description = detail && (item.tone != ToastTone::running || item.paused) ? *item.detail : QString();
  if (accessibleDescription() != description)
    setAccessibleDescription(description);
  // Named first: the name is what a screen reader says as the focus lands.
  if (focusHere && focused->isHidden()) {
    QWidget *next = !m_show->isHidden() ? static_cast<QWidget *>(m_show) : m_close;
    next->setFocus(Qt::OtherFocusReason);
  }
  m_body->layout()->invalidate();
  updateGeometry();
  placeBody();
}

bool ToastCard::eventFilter(QObject *watched, QEvent *event) {
  // The body's content asked for another size: so does the card.
  if (watched == m_body && event->type() == QEvent::LayoutRequest)
    updateGeometry();
  return QWidget::eventFilter(watched, event);
}

bool ToastCard::buttonRowShown() const { return !m_buttonRow->isHidden(); }

void ToastCard::setSlide(qreal slide) {
  m_slide = slide;
  placeBody();
}

QSize ToastCard::sizeHint() const { return {width(), heightForWidth(width())}; }

int ToastCard::heightForWidth(int width) const {
  QLayout *layout = m_body->layout();
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

void ToastCard::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeBody();
}

void ToastCard::placeBody() {
  m_body->setGeometry(int(std::lround(m_slide)), 0, width(), height());
  // The close button's circle sits on the content's top trailing corner,
  // pulled outwards: 13 points up and right of the padded content edge.
  const QSize hit = m_close->sizeHint();
  const QPointF centre(width() - 12 + 13 - 13, 12 - 13 + 13);
  m_close->setGeometry(int(centre.x() - hit.width() / 2.0), int(centre.y() - hit.height() / 2.0), hit.width(),
                       hit.height());
  m_close->raise();
}

} // namespace vantorell
