/*
 * Shows the facts of one phone entry: a picture, the name and a grid of labelled rows. The
 * constructor builds everything from its own copy of the entry. After that, signals change just
 * three things: the picture, the date taken and the storage name. m_rows pairs each label with its
 * value widget and serves the accessible names as well as the labels() and value() lookups.
 * Whoever changes a row's text must call nameRows() afterwards.
 */
#include "views/sheets/EntryInfoView.h"
#include "model/text/ShownText.h"

#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"
#include "views/design/InfoGrid.h"
#include "views/design/InfoRow.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/ActionsButton.h"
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
  Picture(const Entry &entry, QWidget *parent)
      : QWidget(parent), m_symbol(KindGlyph::symbol(entry)), m_folder(entry.isFolder) {
    setFixedSize(kPicture, kPicture);
  }

  // A null image is allowed and brings the glyph back, which is how cleared thumbnails are
  // handled.
  void setImage(const QImage &image) {
    m_image = image;
    update();
  }
  bool showsImage() const { return !m_image.isNull(); }
  const QString &symbol() const { return m_symbol; }
  // The colour is resolved against this widget on each call and not stored, so a repaint uses the
  // one that applies then.
  QColor color() const { return m_folder ? SheetDialog::amber().resolve(this) : Theme::secondaryLabel(this); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, kPicture, kPicture);
    if (!m_image.isNull()) {
      // The image is scaled to fit the box with its proportions kept: 4000 × 3000 in a box of 64
      // becomes 64 × 48, with 8 points free above and below. The corners are cut from this fitted
      // rectangle and not from the box, so wide and tall pictures are rounded too.
      const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
      QRectF target(QPointF(0, 0), fitted);
      target.moveCenter(box.center());
      QPainterPath rounded;
      rounded.addRoundedRect(target, kEntryInfoCorner, kEntryInfoCorner);
      painter.setClipPath(rounded);
      painter.drawImage(target, m_image);
      return;
    }
    QRectF glyph(0, 0, kEntryInfoGlyph, kEntryInfoGlyph);
    glyph.moveCenter(box.center());
    Symbols::paint(painter, m_symbol, glyph, color());
  }

private:
  QImage m_image;
  QString m_symbol;
  bool m_folder;
};

EntryInfoView::EntryInfoView(const Entry &entry, QWidget *parent)
    : EntryInfoView(entry, PhoneCenter::shared(), Thumbnails::shared(), parent) {}

// The center and the thumbnails are used by reference for as long as the view lives, so both must
// outlive it.
EntryInfoView::EntryInfoView(const Entry &entry, PhoneCenter &center, Thumbnails &thumbnails, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_center(center), m_thumbnails(thumbnails),
      m_dates(std::make_unique<LocaleDates>(QStringLiteral("yMMMdjmm"))) {
  setFixedWidth(kWidth);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);

  auto *header = new QWidget(this);
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  m_picture = new Picture(m_entry, header);
  m_name = plainLabel(ShownText::name(m_entry.name), TextStyle::headline, header);
  m_name->setWordWrap(true);
  // The name and each row take the focus, so that the keys go through the
  // facts and a screen reader reads them one by one.
  m_name->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_name->setFocusPolicy(Qt::StrongFocus);
  // Limits the name to three lines, rounded up, with 2 to spare: a line spacing of 17.5 gives
  // 52.5, then 53, then 55.
  m_name->setMaximumHeight(int(std::ceil(3 * QFontMetricsF(m_name->font()).lineSpacing())) + 2);
  headerRow->addWidget(m_picture, 0, Qt::AlignVCenter);
  headerRow->addWidget(m_name, 1, Qt::AlignVCenter);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  stack->addWidget(header);

  auto *grid = new InfoGrid(this);
  m_grid = grid;
  addRow(QStringLiteral("Kind"), kindText(m_entry));
  // Folders have no size row. A file of unknown size keeps its row and says so.
  if (!m_entry.isFolder)
    addRow(QStringLiteral("Size"), m_entry.knownSize() ? sizeText(m_entry.size) : QStringLiteral("Unknown"));
  // A date the phone doesn't give has no row: "—" would say it has none.
  if (m_entry.created)
    addRow(QStringLiteral("Created"), isolatedForDrawing(m_dates->format(*m_entry.created)));
  if (m_entry.modified)
    addRow(QStringLiteral("Modified"), isolatedForDrawing(m_dates->format(*m_entry.modified)));
  // When a photo or video was taken, from the file itself, once read.
  const bool media =
      !m_entry.isFolder && (m_entry.kind == QLatin1String("image") || m_entry.kind == QLatin1String("video"));
  if (media) {
    // The row is added even while the date is unknown, which fixes its place among the others.
    // showTaken() then hides or shows it.
    const InfoRow row = addRow(QStringLiteral("Date Taken"), QString());
    m_taken = qobject_cast<QLabel *>(row.value);
    m_takenLabel = row.label;
    // The MediaFacts object is shared and reports other entries too, so the id is compared first.
    connect(&MediaFacts::shared(), &MediaFacts::takenChanged, this, [this](quint64 id) {
      if (id == m_entry.id())
        showTaken();
    });
    showTaken();
  }
  if (const std::optional<QString> dimensions = dimensionsText(m_entry))
    addRow(QStringLiteral("Dimensions"), *dimensions);
  addRow(QStringLiteral("Where"), ShownText::path(whereText(m_entry.path)));
  addRow(QStringLiteral("Storage"), storageText());
  // Takes the value of the row added last, so it must directly follow the Storage row.
  // phoneChanged() writes to this label later.
  m_storage = m_rows.back().second;
  // Runs after the last addRow(), because it names only the rows that exist by then. The call
  // inside showTaken() came too early for the ones below it.
  nameRows();
  stack->addWidget(grid);
  // Room the popover gives beyond what the rows need goes below them.
  stack->addStretch(1);

  connect(&m_center, &PhoneCenter::phoneChanged, this, &EntryInfoView::phoneChanged);
  connect(&m_thumbnails, &Thumbnails::imageChanged, this, &EntryInfoView::thumbnailChanged);
  connect(&m_thumbnails, &Thumbnails::imagesCleared, this, [this] { m_picture->setImage(QImage()); });
  // The signals are connected before the first image is requested, so a change reported after this
  // request still reaches the view.
  m_picture->setImage(m_thumbnails.image(m_entry));
}

// Defined here, where LocaleDates is a complete type, because destroying the unique_ptr needs its
// destructor.
EntryInfoView::~EntryInfoView() = default;

void EntryInfoView::install() {
  ActionsButton::setInfoViewBuilder(
      [](const Entry &entry, QWidget *parent) -> QWidget * { return new EntryInfoView(entry, parent); });
}

QString EntryInfoView::kindText(const Entry &entry) {
  return entry.isFolder ? QStringLiteral("Folder") : capitalizedWords(entry.kind);
}

// Gives the size twice, once rounded to a readable unit and once as the exact number of bytes,
// grouped by the sentence locale.
QString EntryInfoView::sizeText(std::int64_t size) {
  return byteString(size) + QStringLiteral(" (") + sentenceLocale().toString(qint64(size)) + QStringLiteral(" bytes)");
}

// Returns the parent folder: "/DCIM/Camera/a.jpg" gives "/DCIM/Camera". For "/a.jpg" the last
// slash is at 0 and for a path without a slash it is -1; both give "/".
QString EntryInfoView::whereText(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// One side alone says nothing useful, so a missing width or height means no row at all.
std::optional<QString> EntryInfoView::dimensionsText(const Entry &entry) {
  if (!entry.width || !entry.height)
    return std::nullopt;
  return QString::number(*entry.width) + QStringLiteral(" × ") + QString::number(*entry.height);
}

// Adds one row to the grid and to m_rows. If the value widget isn't a QLabel, a null pointer is
// stored, which is why the loops over m_rows test for it.
InfoRow EntryInfoView::addRow(const QString &label, const QString &value) {
  InfoRow row = InfoRow::text(label, value);
  if (auto *shown = qobject_cast<QLabel *>(row.value)) {
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setFocusPolicy(Qt::StrongFocus);
  }
  m_rows.emplace_back(label, qobject_cast<QLabel *>(row.value));
  // The constructor puts an InfoGrid into m_grid before it adds the first row, and the cast relies
  // on that.
  static_cast<InfoGrid *>(m_grid)->addRow(row);
  return row;
}

// An accessible name is a copy of the text at this moment and doesn't follow later changes.
// Running it again simply replaces the names.
void EntryInfoView::nameRows() {
  // "Kind: Image": the value read with its label. The value is the text the
  // row shows, already through the gate for outside text, without the marks
  // that hold a date's words in their order on screen.
  for (const auto &[label, value] : m_rows)
    if (value)
      value->setAccessibleName(label + QStringLiteral(": ") + withoutDrawingMarks(value->text()));
}

// Does nothing for entries that have no Date Taken row. An invalid date is treated like a missing
// one.
void EntryInfoView::showTaken() {
  if (!m_taken)
    return;
  const std::optional<QDateTime> when = MediaFacts::shared().takenDate(m_entry);
  const bool known = when && when->isValid();
  if (known)
    m_taken->setText(isolatedForDrawing(m_dates->format(when->toSecsSinceEpoch())));
  // Label and value are hidden together, so that no label is left without its value. labels() and
  // value() skip the row while it is hidden.
  m_taken->setVisible(known);
  if (m_takenLabel)
    m_takenLabel->setVisible(known);
  nameRows();
}

// The text is empty when no phone is open or when none of its storages has the entry's id.
QString EntryInfoView::storageText() const {
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  if (!phone)
    return {};
  for (const Storage &storage : phone->storages)
    if (storage.id == m_entry.storageId)
      return ShownText::storageName(storage);
  return {};
}

// The label shows a dash when there is no storage name, while the tooltip gets the empty text and
// not the dash.
void EntryInfoView::phoneChanged() {
  const QString text = storageText();
  m_storage->setText(text.isEmpty() ? QStringLiteral("—") : text);
  m_storage->setToolTip(plainToolTip(text));
  nameRows();
}

void EntryInfoView::thumbnailChanged(quint64 id) {
  if (id == m_entry.id())
    m_picture->setImage(m_thumbnails.image(m_entry));
}

// isHidden() is true only for a widget that was itself hidden. isVisible() would also be false for
// every row while the view isn't on screen, and the list would come out empty.
QStringList EntryInfoView::labels() const {
  QStringList out;
  for (const auto &[label, value] : m_rows)
    if (!value || !value->isHidden())
      out << label;
  return out;
}

// nullopt means that the row is missing or hidden. A row whose value isn't a text label gives an
// empty string, so callers can tell the two apart.
std::optional<QString> EntryInfoView::value(const QString &label) const {
  for (const auto &[name, shown] : m_rows)
    if (name == label && (!shown || !shown->isHidden()))
      return shown ? shown->text() : QString();
  return std::nullopt;
}

bool EntryInfoView::showsThumbnail() const { return m_picture->showsImage(); }

QString EntryInfoView::symbol() const { return m_picture->symbol(); }

QColor EntryInfoView::symbolColor() const { return m_picture->color(); }

} // namespace vantorell
