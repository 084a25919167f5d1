#include "views/sheets/EntryInfoView.h"

#include "model/ConnectedPhone.h"
#include "model/PhoneCenter.h"
#include "model/browser/LocaleDates.h"
#include "model/media/Thumbnails.h"
#include "views/browser/ActionsButton.h"
#include "model/text/Formatting.h"
#include "views/design/InfoGrid.h"
#include "views/design/InfoRow.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/KindGlyph.h"
#include "views/sheets/SheetDialog.h"
#include "views/sheets/WordCase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace vantorell {

namespace {

constexpr qreal kEntryInfoGlyph = 34;
constexpr qreal kEntryInfoCorner = 8;

} // namespace

// The 64-point picture: the thumbnail fitted and rounded, else the glyph.
class EntryInfoView::Picture final : public QWidget {
public:
  Picture(const Entry &entry, QWidget *parent) : QWidget(parent), symbol_(KindGlyph::symbol(entry)), folder_(entry.isFolder) {
    setFixedSize(kPicture, kPicture);
  }

  void setImage(const QImage &image) {
    image_ = image;
    update();
  }
  bool showsImage() const { return !image_.isNull(); }
  const QString &symbol() const { return symbol_; }
  QColor color() const {
    return folder_ ? SheetDialog::amber().resolve(this) : Theme::secondaryLabel(this);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, kPicture, kPicture);
    if (!image_.isNull()) {
      const QSizeF fitted = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
      QRectF target(QPointF(0, 0), fitted);
      target.moveCenter(box.center());
      QPainterPath rounded;
      rounded.addRoundedRect(target, kEntryInfoCorner, kEntryInfoCorner);
      painter.setClipPath(rounded);
      painter.drawImage(target, image_);
      return;
    }
    QRectF glyph(0, 0, kEntryInfoGlyph, kEntryInfoGlyph);
    glyph.moveCenter(box.center());
    Symbols::paint(painter, symbol_, glyph, color());
  }

private:
  QImage image_;
  QString symbol_;
  bool folder_;
};

EntryInfoView::EntryInfoView(const Entry &entry, QWidget *parent)
    : EntryInfoView(entry, PhoneCenter::shared(), Thumbnails::shared(), parent) {}

EntryInfoView::EntryInfoView(const Entry &entry, PhoneCenter &center, Thumbnails &thumbnails, QWidget *parent)
    : QWidget(parent), entry_(entry), center_(center), thumbnails_(thumbnails),
      dates_(std::make_unique<LocaleDates>(QStringLiteral("yMMMdjmm"))) {
  setFixedWidth(kWidth);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);

  auto *header = new QWidget(this);
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  picture_ = new Picture(entry_, header);
  name_ = plainLabel(entry_.name, TextStyle::headline, header);
  name_->setWordWrap(true);
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  name_->setMaximumHeight(int(std::ceil(3 * QFontMetricsF(name_->font()).lineSpacing())) + 2);
  headerRow->addWidget(picture_, 0, Qt::AlignVCenter);
  headerRow->addWidget(name_, 1, Qt::AlignVCenter);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  stack->addWidget(header);

  auto *grid = new InfoGrid(this);
  grid_ = grid;
  addRow(QStringLiteral("Kind"), kindText(entry_));
  if (!entry_.isFolder)
    addRow(QStringLiteral("Size"), sizeText(entry_.size));
  addRow(QStringLiteral("Created"), entry_.created ? dates_->format(*entry_.created) : QString());
  addRow(QStringLiteral("Modified"), entry_.modified ? dates_->format(*entry_.modified) : QString());
  if (const std::optional<QString> dimensions = dimensionsText(entry_))
    addRow(QStringLiteral("Dimensions"), *dimensions);
  addRow(QStringLiteral("Where"), whereText(entry_.path));
  addRow(QStringLiteral("Storage"), storageText());
  storage_ = rows_.back().second;
  stack->addWidget(grid);
  // Room the popover gives beyond what the rows need goes below them.
  stack->addStretch(1);

  connect(&center_, &PhoneCenter::phoneChanged, this, &EntryInfoView::phoneChanged);
  connect(&thumbnails_, &Thumbnails::imageChanged, this, &EntryInfoView::thumbnailChanged);
  connect(&thumbnails_, &Thumbnails::imagesCleared, this, [this] { picture_->setImage(QImage()); });
  picture_->setImage(thumbnails_.image(entry_));
}

EntryInfoView::~EntryInfoView() = default;

void EntryInfoView::install() {
  ActionsButton::setInfoViewBuilder(
      [](const Entry &entry, QWidget *parent) -> QWidget * { return new EntryInfoView(entry, parent); });
}

QString EntryInfoView::kindText(const Entry &entry) {
  return entry.isFolder ? QStringLiteral("Folder") : capitalizedWords(entry.kind);
}

QString EntryInfoView::sizeText(std::int64_t size) {
  return byteString(size) + QStringLiteral(" (") + QLocale().toString(qint64(size)) + QStringLiteral(" bytes)");
}

QString EntryInfoView::whereText(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QString> EntryInfoView::dimensionsText(const Entry &entry) {
  if (!entry.width || !entry.height)
    return std::nullopt;
  return QString::number(*entry.width) + QStringLiteral(" × ") + QString::number(*entry.height);
}

void EntryInfoView::addRow(const QString &label, const QString &value) {
  InfoRow row = InfoRow::text(label, value);
  rows_.emplace_back(label, qobject_cast<QLabel *>(row.value));
  static_cast<InfoGrid *>(grid_)->addRow(row);
}

QString EntryInfoView::storageText() const {
  const std::shared_ptr<ConnectedPhone> &phone = center_.phone();
  if (!phone)
    return {};
  for (const Storage &storage : phone->storages)
    if (storage.id == entry_.storageId)
      return storage.name();
  return {};
}

void EntryInfoView::phoneChanged() {
  const QString text = storageText();
  storage_->setText(text.isEmpty() ? QStringLiteral("—") : text);
  storage_->setToolTip(plainToolTip(text));
}

void EntryInfoView::thumbnailChanged(quint64 id) {
  if (id == entry_.id())
    picture_->setImage(thumbnails_.image(entry_));
}

QStringList EntryInfoView::labels() const {
  QStringList out;
  for (const auto &[label, value] : rows_)
    out << label;
  return out;
}

std::optional<QString> EntryInfoView::value(const QString &label) const {
  for (const auto &[name, shown] : rows_)
    if (name == label)
      return shown ? shown->text() : QString();
  return std::nullopt;
}

bool EntryInfoView::showsThumbnail() const { return picture_->showsImage(); }

QString EntryInfoView::symbol() const { return picture_->symbol(); }

QColor EntryInfoView::symbolColor() const { return picture_->color(); }

} // namespace vantorell
