#include "views/sheets/ConflictDialog.h"

#include "model/browser/BrowserModel.h"
#include "model/media/Thumbnails.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/SheetHeader.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "model/transfer/SheetTransfers.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// Pictures larger than this many megabytes decoded are not read.
constexpr int kConflictPictureAllocationMB = 64;

// The 64-point picture box: the picture filling it, else the "doc" symbol,
// on the inset colour, with rounded corners.
class ConflictPictureBox final : public QWidget {
public:
  explicit ConflictPictureBox(QWidget *parent = nullptr) : QWidget(parent) {
    setFixedSize(ConflictDialog::kPictureSide, ConflictDialog::kPictureSide);
  }
  void setImage(const QImage &image) {
    image_ = image;
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    painter.fillRect(rect(), Theme::inset().resolve(this));
    if (!image_.isNull()) {
      const QSizeF filled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
      const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                          filled.height());
      painter.drawImage(target, image_);
      return;
    }
    const qreal glyph = 26;
    Symbols::paint(painter, QStringLiteral("doc"),
                   QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                   Theme::secondaryLabel(this));
  }

private:
  QImage image_;
};

QString conflictKey(const ConflictQueue::Question &question) {
  return question.entry.path + QLatin1Char('\n') + question.existing.toString();
}

qint64 conflictMillis(const std::optional<QDateTime> &date) {
  return date ? date->toMSecsSinceEpoch() : 0;
}

// The question as a title of lines `width` wide: the quoted name shortened in
// its middle to one line at most, and the folder to what the rest of its line
// leaves, so the sentence is whole however long the names.
QString conflictTitle(const QString &name, const QString &folder, const QFont &font, int width) {
  const QFontMetricsF metrics(font);
  const QString open = QStringLiteral("“");
  const QString close = QStringLiteral("”");
  const QString middle = QStringLiteral(" already exists in ");
  const QString shortName =
      metrics.elidedText(name, Qt::ElideMiddle, width - metrics.horizontalAdvance(open + close));
  const QString shortFolder =
      metrics.elidedText(folder, Qt::ElideMiddle, width - metrics.horizontalAdvance(middle.trimmed() + QLatin1Char(' ')));
  return open + shortName + close + middle + shortFolder;
}

} // namespace

ConflictDialog::ConflictDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent) {
  setWindowFlag(Qt::WindowCloseButtonHint, false);

  content_ = new QWidget;
  Environment::setSectionFills(content_, true);
  auto *row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto side = [row](QLabel *&title, QWidget *&picture, QLabel *&size, QLabel *&date, QLabel *&time) {
    auto *section = new FormSection(QString());
    title = section->titleLabel();
    auto *body = new QWidget;
    auto *line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    picture = new ConflictPictureBox;
    line->addWidget(picture, 0, Qt::AlignTop);
    auto *facts = new QVBoxLayout;
    facts->setSpacing(4);
    size = plainLabel(QString());
    date = plainLabel(QString());
    makeSecondary(date);
    time = plainLabel(QString());
    makeSecondary(time);
    facts->addWidget(size);
    facts->addWidget(date);
    facts->addWidget(time);
    facts->addStretch(1);
    line->addLayout(facts, 1);
    section->setContent(body);
    row->addWidget(section, 1, Qt::AlignTop);
  };
  side(phoneTitle_, phonePicture_, phoneSize_, phoneDate_, phoneTime_);
  side(macTitle_, macPicture_, macSize_, macDate_, macTime_);
  phoneTitle_->setText(QStringLiteral("On the phone"));
  // A long folder name wraps inside its panel.
  macTitle_->setWordWrap(true);

  applyToAll_ = new QCheckBox;
  Setup setup;
  setup.title = QString();
  setup.symbol = QStringLiteral("doc.on.doc");
  setup.width = kWidth;
  build(setup, content_, applyToAll_);
  // Long names wrap the question rather than cut it.
  setTitleLines(kTitleLines);

  skip_ = addAction(QStringLiteral("Skip"));
  keepBoth_ = addAction(QStringLiteral("Keep Both"));
  replace_ = addAction(QStringLiteral("Replace"));
  connect(skip_, &QPushButton::clicked, this, [this] { answer(SameNames::skip); });
  connect(keepBoth_, &QPushButton::clicked, this, [this] { answer(SameNames::keepBoth); });
  connect(replace_, &QPushButton::clicked, this, [this] { answer(SameNames::replace); });
  connect(applyToAll_, &QCheckBox::toggled, this, [this](bool on) {
    if (!this->model())
      return;
    ConflictQueue queue = this->model()->conflicts();
    if (queue.applyToAll == on)
      return;
    queue.applyToAll = on;
    this->model()->setConflicts(queue);
  });
  if (model)
    connect(model, &BrowserModel::conflictsChanged, this, &ConflictDialog::refresh);
  connect(&Thumbnails::shared(), &Thumbnails::imageChanged, this, [this](quint64) {
    if (!this->model() || this->model()->conflicts().pending.empty())
      return;
    phone_.image = Thumbnails::shared().image(this->model()->conflicts().pending.front().entry);
    static_cast<ConflictPictureBox *>(phonePicture_)->setImage(phone_.image);
  });
  refresh();
}

ConflictDialog::~ConflictDialog() = default;

bool ConflictDialog::sameSizeAndDate(const Facts &phone, const Facts &mac) {
  return phone.size == mac.size && std::abs(conflictMillis(phone.date) - conflictMillis(mac.date)) < 2000;
}

QImage ConflictDialog::readPicture(const QString &path, int pixels) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kConflictPictureAllocationMB);
  if (!reader.canRead())
    return {};
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty()) {
    const QSize box(pixels, pixels);
    if (full.width() > pixels || full.height() > pixels)
      reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatioByExpanding));
  }
  QImage image;
  if (!reader.read(&image))
    return {};
  return image;
}

ConflictDialog::Facts ConflictDialog::readMacFacts(const QString &path, int pixels) {
  Facts facts;
  const QFileInfo info(path);
  if (!info.exists())
    return facts;
  facts.size = info.size();
  const QDateTime modified = info.lastModified();
  if (modified.isValid())
    facts.date = modified;
  if (info.isFile())
    facts.image = readPicture(path, pixels);
  return facts;
}

void ConflictDialog::showSide(const Facts &facts, bool mac) {
  sizeLabel(mac)->setText(byteString(facts.size));
  if (facts.date) {
    const qint64 seconds = facts.date->toSecsSinceEpoch();
    dateLabel(mac)->setText(dayFormat_.format(seconds));
    timeLabel(mac)->setText(timeFormat_.format(seconds));
    timeLabel(mac)->show();
  } else {
    dateLabel(mac)->setText(QStringLiteral("No date"));
    timeLabel(mac)->clear();
    timeLabel(mac)->hide();
  }
  static_cast<ConflictPictureBox *>(mac ? macPicture_ : phonePicture_)->setImage(facts.image);
}

void ConflictDialog::refresh() {
  if (!model() || model()->conflicts().pending.empty()) {
    content_->hide();
    applyToAll_->hide();
    return;
  }
  content_->show();
  const ConflictQueue &queue = model()->conflicts();
  const ConflictQueue::Question &question = queue.pending.front();
  const QString existing = question.existing.toLocalFile();
  const QString folderName = QFileInfo(QFileInfo(existing).absolutePath()).fileName();

  if (conflictKey(question) != questionKey_) {
    questionKey_ = conflictKey(question);
    const int pixels = qCeil(kPictureSide * devicePixelRatioF());
    mac_ = readMacFacts(existing, pixels);
    phone_ = Facts{};
    phone_.size = question.entry.size;
    if (question.entry.modified)
      phone_.date = QDateTime::fromSecsSinceEpoch(*question.entry.modified);
    phone_.image = Thumbnails::shared().image(question.entry);
    same_ = sameSizeAndDate(phone_, mac_);
    showSide(phone_, false);
    showSide(mac_, true);
  }

  macTitle_->setText(QStringLiteral("In ") + folderName);
  setHeader(conflictTitle(question.entry.name, folderName, Theme::font(TextStyle::title3, QFont::Bold),
                          SheetHeader::textWidth(kWidth)),
            same_ ? std::optional(QStringLiteral("Same size and date")) : std::nullopt);

  const auto pending = static_cast<qint64>(queue.pending.size());
  applyToAll_->setVisible(pending >= 2);
  applyToAll_->setText(pending == 2 ? QStringLiteral("Apply to the other one too")
                                    : QStringLiteral("Apply to all %1 remaining").arg(pending - 1));
  {
    const QSignalBlocker block(applyToAll_);
    applyToAll_->setChecked(queue.applyToAll);
  }

  if (same_) {
    setDefaultAction(skip_, false);
    setCancelAction(nullptr);
  } else {
    setDefaultAction(replace_, true);
    setCancelAction(skip_);
  }
}

void ConflictDialog::answer(SameNames choice) {
  if (!model())
    return;
  ConflictQueue queue = model()->conflicts();
  if (queue.pending.empty())
    return;
  queue.answer(choice);
  BrowserModel *window = model();
  window->setConflicts(queue);
  if (!queue.pending.empty())
    return;
  dismiss();
  if (!queue.destination)
    return;
  QHash<QString, SameNames> perFile;
  for (auto it = queue.perFile.cbegin(); it != queue.perFile.cend(); ++it)
    perFile.insert(it.key(), it.value());
  SheetTransfers::shared().copyToMac(queue.entries, *queue.destination, SameNames::keepBoth, perFile,
                                     queue.deleteAfter, queue.reveal);
}

} // namespace vantorell
