/*
 * Shows the details of the first selected entry when that is a file. refresh() works out the entry
 * from the model's selection, showEntry() fills in name, glyph and facts, and showPicture() swaps
 * the glyph for a thumbnail when there is one. A thumbnail is requested after the pane is filled,
 * and one that comes later enters through thumbnailChanged(). m_entry is the state these steps
 * share, so it is set before the picture is looked up.
 */
#include "views/files/ColumnPreview.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/media/Thumbnails.h"
#include "model/text/Formatting.h"
#include "views/design/FittedBox.h"
#include "views/design/InfoGrid.h"
#include "views/design/InfoRow.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/EntryDates.h"
#include "views/files/EntryListModel.h"
#include "views/files/KindGlyph.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The thumbnail, scaled to its box and clipped to rounded corners.
class ColumnPreviewPicture final : public QWidget {
public:
  explicit ColumnPreviewPicture(QImage image, QWidget *parent = nullptr) : QWidget(parent), m_image(std::move(image)) {}

protected:
  // The image is stretched over the whole widget; its proportions come from the FittedBox that
  // showPicture() puts around it.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(corners);
    painter.drawImage(QRectF(rect()), m_image);
  }

private:
  QImage m_image;
};

// The name as the preview shows it: a word too long for a line is shortened
// in its middle, so that nothing runs past the column.
QString columnPreviewShownName(const QString &name, const QFontMetrics &metrics, int room) {
  // Empty pieces are kept by split(), so double spaces survive the join. Each word is measured
  // alone, since the label can wrap between words but not within one.
  QStringList words = name.split(QLatin1Char(' '));
  for (QString &word : words)
    if (metrics.horizontalAdvance(word) > room)
      word = metrics.elidedText(word, Qt::ElideMiddle, room);
  return words.join(QLatin1Char(' '));
}

} // namespace

ColumnPreview::ColumnPreview(BrowserModel &model, Thumbnails &thumbnails, QWidget *parent)
    : QWidget(parent), m_model(&model), m_thumbnails(&thumbnails), m_content(new QWidget(this)),
      m_stack(new QVBoxLayout(m_content)), m_symbol(new SymbolView(QStringLiteral("doc"), 54, std::nullopt, m_content)),
      m_name(new QLabel(m_content)), m_copy(new QPushButton(QStringLiteral("Copy to Computer"), m_content)) {
  setFixedWidth(kWidth);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_content, 0, Qt::AlignVCenter);

  m_stack->setContentsMargins(16, 16, 16, 16);
  m_stack->setSpacing(12);
  m_stack->setAlignment(Qt::AlignCenter);

  m_symbol->setFixedHeight(120);
  m_symbol->setTint(Theme::dynamic(QColor(128, 128, 128), QColor(160, 160, 160)));
  m_name->setTextFormat(Qt::PlainText);
  m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_name->setWordWrap(true);
  m_name->setFont(Theme::font(TextStyle::headline));
  // Room for three lines: with a line spacing of 18 the limit is 56, and further lines are not
  // seen.
  m_name->setMaximumHeight(QFontMetrics(m_name->font()).lineSpacing() * 3 + 2);
  followPalette(m_copy, [copy = m_copy] {
    copy->setIcon(Symbols::icon(QStringLiteral("arrow.down.to.line"), Theme::label(copy)));
  });

  m_stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
  m_stack->addWidget(m_name);
  m_stack->addWidget(m_copy, 0, Qt::AlignHCenter);

  // The entry is read at the click, so the button serves whatever the pane shows by then.
  connect(m_copy, &QPushButton::clicked, this, [this] {
    if (m_model && m_entry)
      m_model->sheets().setSheet(BrowserSheet::copyToComputer({*m_entry}));
  });
  connect(&thumbnails, &Thumbnails::imageChanged, this, &ColumnPreview::thumbnailChanged);
  connect(&thumbnails, &Thumbnails::imagesCleared, this, [this] {
    if (m_entry)
      thumbnailChanged(m_entry->id());
  });
  // Hidden by hand first: with nothing selected, showEntry() finds its entry equal to the empty
  // m_entry and returns before it would hide anything.
  m_content->hide();
  refresh();
}

void ColumnPreview::refresh() {
  std::optional<Entry> first;
  if (m_model && m_model->selection().ids().size() == 1) {
    // One entry: no order to find, only whether it is shown (a query may
    // leave it out).
    const std::uint64_t id = *m_model->selection().ids().begin();
    // The shared pointer keeps the vector alive during the search, and the match is copied out of
    // it.
    const std::shared_ptr<const std::vector<Entry>> shown =
        m_model->search().isWholePhoneSearch() ? m_model->rows().results() : m_model->rows().items();
    for (const Entry &entry : *shown)
      if (entry.id() == id) {
        first = entry;
        break;
      }
    if (first && !m_model->selection().anySelectedShown())
      first.reset();
  } else if (m_model && !m_model->selection().ids().isEmpty()) {
    // The first of the selected entries in the order shown.
    if (!m_visible) {
      // Made once, on the first multiple selection, and kept as a child of this pane; the
      // connections below are therefore made once too.
      m_visible = new EntryListModel(*m_model, this);
      // It follows the model after the browser's own reactions: look again
      // when its rows change.
      connect(m_visible, &QAbstractItemModel::modelReset, this, &ColumnPreview::refresh);
      connect(m_visible, &QAbstractItemModel::layoutChanged, this, &ColumnPreview::refresh);
      connect(m_visible, &QAbstractItemModel::dataChanged, this, &ColumnPreview::refresh);
      for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_visible, signal, this, [this] {
          // While the model reports that it is still changing rows, the signal is passed over
          // instead of starting a look-up.
          if (!m_visible->changingRows())
            refresh();
        });
    }
    // Takes the lowest row among the selected ids; an id that is not visible answers a negative
    // row and is skipped. Rows 4, -1 and 2 give 2.
    int firstRow = -1;
    for (std::uint64_t id : m_model->selection().ids())
      if (const int row = m_visible->row(id); row >= 0 && (firstRow < 0 || row < firstRow))
        firstRow = row;
    if (firstRow >= 0)
      first = m_visible->entry(firstRow);
  }
  // Tested after the first entry is chosen: a folder in first place empties the pane even if files
  // are selected below it.
  if (first && first->isFolder)
    first.reset();
  showEntry(first);
}

void ColumnPreview::showEntry(const std::optional<Entry> &entry) {
  // refresh() runs on many signals, and an equal entry spares rebuilding the widgets.
  if (entry == m_entry)
    return;
  // Worked out before m_entry is overwritten. The same id with, say, a new size refreshes the text
  // but requests no thumbnail again.
  const bool another = !entry || !m_entry || entry->id() != m_entry->id();
  m_entry = entry;
  if (!entry) {
    m_content->hide();
    return;
  }
  const QFontMetrics metrics(m_name->font());
  // The room for a word is 240 - 32 = 208, the pane's width less the 16 margin on both sides.
  m_name->setText(ShownText::shortened(
      entry->name, [&](const QString &shown) { return columnPreviewShownName(shown, metrics, kWidth - 32); }));
  m_symbol->setSymbol(KindGlyph::symbol(*entry));
  // The facts are built anew for each entry shown; deleting the old grid also takes it out of the
  // layout.
  delete m_info;
  m_info = new InfoGrid(m_content);
  const std::optional<std::int64_t> size = entry->knownSize();
  m_info->addRow(InfoRow::text(QStringLiteral("Size"), size ? byteString(*size) : QStringLiteral("Unknown")));
  // A date of 0 is treated like a missing one and gives an empty text.
  m_info->addRow(InfoRow::text(QStringLiteral("Modified"), entry->modified && *entry->modified != 0
                                                               ? isolatedForDrawing(EntryDates::text(*entry->modified))
                                                               : QString()));
  // The button's index is looked up because a picture box at index 0 shifts the places after it.
  m_stack->insertWidget(m_stack->indexOf(m_copy), m_info);
  showPicture();
  m_content->show();
  // Asked whenever another file comes to show; the cache fetches each once.
  if (another && m_thumbnails)
    m_thumbnails->request(*entry);
}

void ColumnPreview::thumbnailChanged(quint64 id) {
  if (m_entry && m_entry->id() == id)
    showPicture();
}

void ColumnPreview::showPicture() {
  const QImage image = m_entry && m_thumbnails ? m_thumbnails->image(*m_entry) : QImage();
  // Equal cache keys mean the same image data, so the box can stay without comparing pixels. A
  // null image goes on, to bring the glyph back.
  if (m_pictureBox && image.cacheKey() == m_picture.cacheKey() && !image.isNull())
    return;
  delete m_pictureBox;
  m_pictureBox = nullptr;
  m_picture = image;
  if (image.isNull()) {
    m_symbol->show();
    return;
  }
  m_symbol->hide();
  // The divisor is at least 1, so a null height cannot divide by zero; 400 by 300 gives about
  // 1.33.
  const qreal aspect = qreal(image.width()) / std::max(1, image.height() <= 1 ? 1 : image.height());
  m_pictureBox = new QWidget(m_content);
  auto *box = new FittedBox(aspect, 180, 0, m_pictureBox);
  box->addWidget(new ColumnPreviewPicture(image, m_pictureBox));
  // Goes above the hidden glyph, so the picture appears where the glyph stood.
  m_stack->insertWidget(0, m_pictureBox);
}

} // namespace vantorell
