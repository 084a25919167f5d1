/*
 * Keeps an error and a note and shows the one that counts. set() stores both, refresh() brings
 * symbol, text and colour in line with them, and sayError() hands a new error to the SpokenNotice.
 * The text shown and the text spoken both go through ShownText::sentence(), and m_said holds the
 * last spoken one, so an error set twice in a row is said once.
 */
#include "views/design/SheetStatus.h"

#include "model/text/ShownText.h"
#include "views/design/ElidedLabel.h"
#include "views/design/SpokenNotice.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QHBoxLayout>

namespace vantorell {
SheetStatus::SheetStatus(std::optional<QString> error, std::optional<QString> note, QWidget *parent)
    : QWidget(parent),
      m_symbol(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::systemRed(), this)),
      m_text(new ElidedLabel(QString(), 0, this)), m_news(new SpokenNotice(this)) {
  m_news->setObjectName(QStringLiteral("statusNews"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(m_symbol, 0, Qt::AlignTop);
  row->addWidget(m_text, 1);
  Theme::keepSecondary(m_text);
  set(std::move(error), std::move(note));
}

void SheetStatus::set(std::optional<QString> error, std::optional<QString> note) {
  m_error = std::move(error);
  m_note = std::move(note);
  refresh();
  // Forgetting the last error here lets the same one be said again when it returns after a spell
  // without errors.
  if (!m_error)
    m_said.clear();
  sayError();
}

void SheetStatus::sayError() {
  if (!m_error || m_error->isEmpty()) {
    // An error that went before it could be heard must not be spoken later.
    m_news->forget();
    return;
  }
  const QString words = ShownText::sentence(*m_error);
  if (words == m_said)
    return;
  m_said = words;
  m_news->sayWhenHeard(words);
}

QString SheetStatus::shownText() const {
  if (m_error)
    return *m_error;
  return m_note.value_or(QString());
}

void SheetStatus::refresh() {
  m_symbol->setVisible(m_error.has_value());
  const qreal glyph = QFontMetricsF(font()).height();
  m_symbol->setFixedSize(qCeil(glyph), qCeil(glyph));
  // Errors are often the core's sentences, quoting the phone's names.
  m_text->setText(ShownText::sentence(shownText()));
  m_text->setVisible(m_error || m_note);
  m_text->setForegroundRole(QPalette::PlaceholderText);
  m_text->setInk(m_error ? std::optional(Theme::systemRed()) : std::nullopt);
}

void SheetStatus::changeEvent(QEvent *event) {
  // The symbol's box is measured from the font's height, so a new font needs a new box.
  if (event->type() == QEvent::FontChange)
    refresh();
  QWidget::changeEvent(event);
}

} // namespace vantorell
