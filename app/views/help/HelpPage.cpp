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

} // namespace

HelpPage::HelpPage(HelpTopic topic, QWidget *parent)
    : QWidget(parent), topic_(topic), title_(plainLabel(topic.title(), TextStyle::title2)),
      badge_(new IconBadge(topic.symbol(), helpPageAmber(), 40)) {
  setMaximumWidth(kMaxWidth);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(16);

  title_->setFont(Theme::font(TextStyle::title2, QFont::Bold));
  title_->setWordWrap(true);
  auto *header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  stack->addLayout(header);

  for (const HelpTopic::Section &section : topic.sections()) {
    auto *block = new QVBoxLayout;
    block->setSpacing(8);
    if (section.heading) {
      QLabel *heading = plainLabel(*section.heading, TextStyle::headline);
      heading->setWordWrap(true);
      block->addWidget(heading);
      headings_.append(heading);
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
      row->addWidget(line, 1, Qt::AlignTop);
      block->addLayout(row);
      lines_.append(line);
      numbers_.append(number);
    }
    stack->addLayout(block);
  }
}

} // namespace vantorell
