#include "views/help/HelpPage.h"

#include "views/design/IconBadge.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The amber of the badges.
DynamicColor helpPageAmber() { return Theme::dynamic(QColor(0xD9, 0x9A, 0x00), QColor(0xF2, 0xB9, 0x26)); }

// Tab reaches the text (a label selectable by the keys only takes a click's
// focus), so that the keys and a screen reader go through the page, its
// title, headings and lines one by one.
void readByTab(QLabel *text) {
  text->setTextInteractionFlags(text->textInteractionFlags() | Qt::TextSelectableByKeyboard);
  text->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

HelpPage::HelpPage(HelpTopic topic, QWidget *parent)
    : QWidget(parent), m_topic(topic), m_title(plainLabel(topic.title(), TextStyle::title2)),
      m_badge(new IconBadge(topic.symbol(), helpPageAmber(), 40)) {
  setMaximumWidth(kMaxWidth);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(16);

  m_title->setFont(Theme::font(TextStyle::title2, QFont::Bold));
  m_title->setWordWrap(true);
  readByTab(m_title);
  auto *header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(m_badge, 0, Qt::AlignVCenter);
  header->addWidget(m_title, 1, Qt::AlignVCenter);
  stack->addLayout(header);

  for (const HelpTopic::Section &section : topic.sections()) {
    auto *block = new QVBoxLayout;
    block->setSpacing(8);
    if (section.heading) {
      QLabel *heading = plainLabel(*section.heading, TextStyle::headline);
      heading->setWordWrap(true);
      readByTab(heading);
      block->addWidget(heading);
      m_headings.append(heading);
    }
    int step = 0;
    for (const QString &text : section.lines) {
      auto *row = new QHBoxLayout;
      row->setSpacing(8);
      QLabel *number = nullptr;
      if (section.numbered) {
        number = plainLabel(QString::number(++step) + QLatin1Char('.'));
        makeSecondary(number);
        number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(number, 0, Qt::AlignTop);
      }
      QLabel *line = plainLabel(text);
      line->setWordWrap(true);
      line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      readByTab(line);
      // A step is read with its number.
      if (number)
        line->setAccessibleName(QString::number(step) + QStringLiteral(". ") + withoutDrawingMarks(line->text()));
      row->addWidget(line, 1, Qt::AlignTop);
      block->addLayout(row);
      m_lines.append(line);
      m_numbers.append(number);
    }
    stack->addLayout(block);
  }
}

} // namespace vantorell
