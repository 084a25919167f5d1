#pragma once
// Every text a person or a screen reader can read in a window, and the ones
// among them that still hold an outside text as it came: a character that
// reorders the text around it or breaks its lines (U+202A...U+202E,
// U+2066...U+2069, U+200E, U+200F, U+061C, C0 and C1 controls but the line
// feed, U+2028, U+2029), a name that reads blank (a whole text, or a text
// between “ and ”, of spaces and invisible characters only), or a line feed
// between “ and ” (a quoted name that breaks the sentence's line). The isolates
// the application puts around a right-to-left name (a first strong isolate,
// nothing that reorders, its pop) are its own and pass.

#include "views/design/ElidedLabel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace vantorell::testing {

inline bool rawTextReorders(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C ||
         (c < 0x20 && c != u'\n') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

inline bool rawTextLooksBlank(const QString &text) {
  if (text.isEmpty())
    return false;
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_NotAssigned: continue;
    default: break;
    }
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800)
      continue;
    return false;
  }
  return true;
}

// Whether `text` holds an outside text as it came.
inline bool holdsRawText(const QString &text) {
  const QList<uint> points = text.toUcs4();
  for (qsizetype at = 0; at < points.size(); ++at) {
    if (points[at] == 0x2068) {
      // One of the application's own isolates?
      qsizetype end = at + 1;
      while (end < points.size() && points[end] != 0x2069 && !rawTextReorders(points[end]))
        ++end;
      if (end < points.size() && points[end] == 0x2069) {
        at = end;
        continue;
      }
    }
    if (rawTextReorders(points[at]))
      return true;
  }
  if (rawTextLooksBlank(text))
    return true;
  for (qsizetype open = text.indexOf(QChar(0x201C)); open >= 0; open = text.indexOf(QChar(0x201C), open + 1)) {
    const qsizetype close = text.indexOf(QChar(0x201D), open + 1);
    if (close > open + 1 && rawTextLooksBlank(text.mid(open + 1, close - open - 1)))
      return true;
    const qsizetype reopen = text.indexOf(QChar(0x201C), open + 1);
    if (close > open && (reopen < 0 || reopen > close) && text.mid(open + 1, close - open - 1).contains(u'\n'))
      return true;
  }
  return false;
}

// Each text of `window` that holds an outside text as it came, as "where:
// text" with its characters written as code points: the widgets' texts,
// titles, tooltips, accessible names and descriptions, the rows of their
// item views, and the names, descriptions and values of the accessibility
// tree under the window.
inline QStringList rawTexts(QWidget *window) {
  QStringList found;
  const auto check = [&found](const QString &text, const QString &where) {
    if (!holdsRawText(text))
      return;
    QString spelled;
    for (const char32_t c : text.toUcs4())
      spelled += c < 0x20 || c > 0x7E ? QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0'))
                                      : QString(QChar(char16_t(c)));
    found << where + QStringLiteral(": ") + spelled;
  };
  QList<QWidget *> widgets{window};
  widgets += window->findChildren<QWidget *>();
  for (QWidget *widget : widgets) {
    if (!widget->isVisible())
      continue;
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    check(widget->windowTitle(), name + QStringLiteral(" title"));
    check(widget->toolTip(), name + QStringLiteral(" tooltip"));
    check(widget->accessibleName(), name + QStringLiteral(" accessible name"));
    check(widget->accessibleDescription(), name + QStringLiteral(" accessible description"));
    for (const char *property : {"text", "title", "placeholderText", "informativeText"})
      if (const QVariant value = widget->property(property); value.typeId() == QMetaType::QString)
        check(value.toString(), name + QLatin1Char(' ') + QLatin1String(property));
    if (auto *label = qobject_cast<ElidedLabel *>(widget))
      check(label->text(), name + QStringLiteral(" text"));
    if (auto *combo = qobject_cast<QComboBox *>(widget))
      for (int item = 0; item < combo->count(); ++item)
        check(combo->itemText(item), name + QStringLiteral(" item"));
    if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
      const QAbstractItemModel &model = *view->model();
      const std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row)
          for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                                   int(Qt::AccessibleDescriptionRole)})
              if (const QVariant value = index.data(role); value.typeId() == QMetaType::QString)
                check(value.toString(), name + QStringLiteral(" row"));
            if (column == 0 && model.hasChildren(index))
              rows(index);
          }
      };
      rows(view->rootIndex());
    }
  }
  const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *at, int depth) {
    if (!at || !at->isValid() || depth > 40 || at->state().invisible)
      return;
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
      check(at->text(kind), QStringLiteral("accessible element"));
    for (int child = 0; child < at->childCount(); ++child)
      walk(at->child(child), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(window), 0);
  return found;
}

// The texts of rawTexts() in every window, sheet and popover on screen, each
// after "which window: ".
inline QStringList rawTextsOnScreen() {
  QStringList found;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible()) {
      const QString which =
          top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName();
      for (const QString &raw : rawTexts(top))
        found << which + QStringLiteral(": ") + raw;
    }
  return found;
}

} // namespace vantorell::testing
