#include "views/sheets/ConflictDialog.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/media/Thumbnails.h"
#include "model/phone/ConnectedPhone.h"
#include "model/text/DateText.h"
#include "model/text/Formatting.h"
#include "model/text/ReplaceText.h"
#include "views/design/Environment.h"
#include "views/design/FormSection.h"
#include "views/design/PlainText.h"
#include "views/design/SheetHeader.h"
#include "views/design/ShownTextElided.h"
#include "views/design/SpokenNews.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// After the focus has landed back in the window.
constexpr int kCancelSaidAfterMilliseconds = 300;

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
    m_image = image;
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
    if (!m_image.isNull()) {
      const QSizeF filled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
      const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                          filled.height());
      painter.drawImage(target, m_image);
      return;
    }
    const qreal glyph = 26;
    Symbols::paint(painter, QStringLiteral("doc"), QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                   Theme::secondaryLabel(this));
  }

private:
  QImage m_image;
};

QString conflictKey(const ConflictQueue::Question &question) {
  return question.entry.path + QLatin1Char('\n') + question.existing.toString();
}

qint64 conflictMillis(const std::optional<QDateTime> &date) { return date ? date->toMSecsSinceEpoch() : 0; }

// The question as a title of lines `width` wide: the quoted name shortened in
// its middle to one line at most, and the folder to what the rest of its line
// leaves, so the sentence is whole however long the names. Each is cut in
// its shown form and isolated after the cut, so the cut keeps the isolate
// whole.
QString conflictTitle(const QString &name, const QString &folder, const QFont &font, int width) {
  const QFontMetricsF metrics(font);
  const QString open = QStringLiteral("“");
  const QString close = QStringLiteral("”");
  const QString middle = QStringLiteral(" already exists in ");
  const QString shortName =
      ShownText::elided(name, metrics, Qt::ElideMiddle, width - metrics.horizontalAdvance(open + close));
  const QString shortFolder = ShownText::elided(folder, metrics, Qt::ElideMiddle,
                                                width - metrics.horizontalAdvance(middle.trimmed() + QLatin1Char(' ')));
  return open + shortName + close + middle + shortFolder;
}

} // namespace

ConflictDialog::ConflictDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent) {
  setWindowFlag(Qt::WindowCloseButtonHint, false);

  m_content = new QWidget;
  Environment::setSectionFills(m_content, true);
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  column->addLayout(row);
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
  side(m_phoneTitle, m_phonePicture, m_phoneSize, m_phoneDate, m_phoneTime);
  side(m_computerTitle, m_computerPicture, m_computerSize, m_computerDate, m_computerTime);
  m_phoneTitle->setText(QStringLiteral("On the phone"));
  // A long folder name wraps inside its panel.
  m_computerTitle->setWordWrap(true);
  m_replaceNote = plainLabel(QString(), TextStyle::callout);
  makeSecondary(m_replaceNote);
  m_replaceNote->setWordWrap(true);
  m_replaceNote->hide();
  column->addWidget(m_replaceNote);

  m_applyToAll = new QCheckBox;
  Setup setup;
  setup.title = QString();
  setup.symbol = QStringLiteral("doc.on.doc");
  setup.width = kWidth;
  build(setup, m_content, m_applyToAll);
  // Long names wrap the question rather than cut it.
  setTitleLines(kTitleLines);

  m_cancel = addAction(QStringLiteral("Cancel"));
  m_skip = addAction(QStringLiteral("Skip"));
  m_keepBoth = addAction(QStringLiteral("Keep Both"));
  m_replace = addAction(QStringLiteral("Replace"));
  connect(m_cancel, &QPushButton::clicked, this, &ConflictDialog::cancel);
  setCancelAction(m_cancel);
  connect(m_skip, &QPushButton::clicked, this, [this] { answer(SameNames::skip); });
  connect(m_keepBoth, &QPushButton::clicked, this, [this] { answer(SameNames::keepBoth); });
  connect(m_replace, &QPushButton::clicked, this, [this] { answer(SameNames::replace); });
  connect(m_applyToAll, &QCheckBox::toggled, this, &ConflictDialog::applyToAllToggled);
  if (model)
    connect(&model->sheets(), &WindowSheets::questionsChanged, this, &ConflictDialog::refresh);
  connect(&Thumbnails::shared(), &Thumbnails::imageChanged, this, [this](quint64) {
    if (!this->model() || this->model()->sheets().questions().pending.empty())
      return;
    m_phone.image = Thumbnails::shared().image(this->model()->sheets().questions().pending.front().entry);
    static_cast<ConflictPictureBox *>(m_toPhone ? m_computerPicture : m_phonePicture)->setImage(m_phone.image);
  });
  refresh();
}

ConflictDialog::~ConflictDialog() = default;

CopyQuestions *ConflictDialog::questions() const { return model() ? model()->sheets().asking() : nullptr; }

bool ConflictDialog::sameSizeAndDate(const Facts &phone, const Facts &computer) {
  return phone.size && phone.size == computer.size &&
         std::abs(conflictMillis(phone.date) - conflictMillis(computer.date)) < 2000;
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

ConflictDialog::Facts ConflictDialog::readComputerFacts(const QString &path, int pixels) {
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

void ConflictDialog::showSide(const Facts &facts, bool second) {
  const bool computer = second;
  sizeLabel(computer)->setText(byteStringOrUnknown(facts.size));
  if (facts.date) {
    const qint64 seconds = facts.date->toSecsSinceEpoch();
    dateLabel(computer)->setText(DateText::date(seconds));
    timeLabel(computer)->setText(DateText::time(seconds));
    timeLabel(computer)->show();
  } else {
    dateLabel(computer)->setText(QStringLiteral("No date"));
    timeLabel(computer)->clear();
    timeLabel(computer)->hide();
  }
  static_cast<ConflictPictureBox *>(computer ? m_computerPicture : m_phonePicture)->setImage(facts.image);
  nameSide(second);
}

void ConflictDialog::nameSide(bool second) {
  // A screen reader here reads a dialog's texts each once, leaving out the
  // short ones (a size, a time) and the second of two alike (the same date
  // on both sides): each line of a side's facts reads them whole, with the
  // side they are of.
  QLabel *title = second ? m_computerTitle : m_phoneTitle;
  QStringList facts{sizeLabel(second)->text(), dateLabel(second)->text()};
  if (!timeLabel(second)->isHidden() && !timeLabel(second)->text().isEmpty())
    facts << timeLabel(second)->text();
  const QString whole = title->text() + QStringLiteral(": ") + facts.join(QStringLiteral(", "));
  for (QLabel *line : {sizeLabel(second), dateLabel(second), timeLabel(second)})
    if (line->accessibleName() != whole)
      line->setAccessibleName(whole);
}

void ConflictDialog::refresh() {
  if (!model() || model()->sheets().questions().pending.empty()) {
    m_content->hide();
    m_applyToAll->hide();
    return;
  }
  m_content->show();
  const ConflictQueue &queue = model()->sheets().questions();
  const ConflictQueue::Question &question = queue.pending.front();
  // The first panel shows the file being copied, the second the one with
  // its name where it goes: on the way to the phone the file of this
  // computer first, then the phone's.
  m_toPhone = queue.toPhone.has_value();
  const QString existing = question.existing.toLocalFile();
  const QString folderName =
      m_toPhone ? queue.toPhone->place : QFileInfo(QFileInfo(existing).absolutePath()).fileName();

  if (conflictKey(question) != m_questionKey) {
    m_questionKey = conflictKey(question);
    const int pixels = qCeil(kPictureSide * devicePixelRatioF());
    m_computer = readComputerFacts(existing, pixels);
    m_phone = Facts{};
    m_phone.size = question.entry.knownSize();
    if (question.entry.modified)
      m_phone.date = QDateTime::fromSecsSinceEpoch(*question.entry.modified);
    m_phone.image = Thumbnails::shared().image(question.entry);
    m_same = sameSizeAndDate(m_phone, m_computer);
    showSide(m_toPhone ? m_computer : m_phone, false);
    showSide(m_toPhone ? m_phone : m_computer, true);
  }

  m_phoneTitle->setText(m_toPhone ? QStringLiteral("On this computer") : QStringLiteral("On the phone"));
  m_computerTitle->setText(QStringLiteral("In ") + ShownText::name(folderName));
  nameSide(false);
  nameSide(true);
  setHeader(conflictTitle(question.entry.name, folderName, Theme::font(TextStyle::title3, QFont::Bold),
                          SheetHeader::textWidth(kWidth)),
            m_same ? std::optional(QStringLiteral("Same size and date")) : std::nullopt);
  // Read whole, however the shown title shortens the names.
  setSpokenTitle(QStringLiteral("“") + ShownText::name(question.entry.name) + QStringLiteral("” already exists in ") +
                 ShownText::name(folderName));

  const auto pending = static_cast<qint64>(queue.pending.size());
  m_applyToAll->setVisible(pending >= 2);
  m_applyToAll->setText(pending == 2 ? QStringLiteral("Apply to the other one too")
                                     : QStringLiteral("Apply to all %1 remaining").arg(pending - 1));
  {
    const QSignalBlocker block(m_applyToAll);
    m_applyToAll->setChecked(queue.applyToAll);
  }

  // On the way to the phone, Replace says beforehand where the phone's file
  // goes before the new one is whole.
  std::optional<QString> note;
  if (m_toPhone && queue.toPhone->phone) {
    const ConnectedPhone &phone = *queue.toPhone->phone;
    std::optional<qint64> free;
    for (const Storage &storage : phone.storages)
      if (storage.id == queue.toPhone->storage)
        free = storage.free;
    note = ReplaceText::replaceFirst(phone.shownName(), question.entry.name, phone.details.capabilities.rename, free,
                                     m_computer.size);
  }
  setPlainText(m_replaceNote, note.value_or(QString()));
  m_replaceNote->setVisible(note.has_value());
  if (m_replace->accessibleDescription() != note.value_or(QString()))
    m_replace->setAccessibleDescription(note.value_or(QString()));

  QPushButton *chosen = m_same ? m_skip : m_replace;
  setDefaultAction(chosen, !m_same);
  // Each new question starts on its default answer: Return and Space both
  // give it, and the ring shows where the keys go.
  if (m_focusedKey != m_questionKey) {
    m_focusedKey = m_questionKey;
    chosen->setFocus(Qt::OtherFocusReason);
  }
}

void ConflictDialog::cancel() {
  // Nothing is copied before the last answer: the questions and their copy
  // go together, and that is said once the keys are back in the window.
  Q_EMIT cancelled();
  if (QWidget *shown = parentWidget() ? parentWidget()->window() : nullptr)
    QTimer::singleShot(kCancelSaidAfterMilliseconds, shown,
                       [shown] { sayNews(shown, QStringLiteral("Copy cancelled. Nothing was copied.")); });
  dismiss();
}

void ConflictDialog::answer(SameNames choice) { Q_EMIT answered(choice); }

} // namespace vantorell
