#pragma once
// Reads what the update views show: the texts of their labels and buttons.

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace vantorell::testing {

inline QStringList updateViewLabels(const QWidget *root) {
  QStringList texts;
  for (const QLabel *label : root->findChildren<QLabel *>())
    if (!label->text().isEmpty())
      texts << label->text();
  return texts;
}

inline QStringList updateViewButtons(const QWidget *root) {
  QStringList texts;
  for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
    texts << button->text();
  return texts;
}

inline QAbstractButton *updateViewButton(const QWidget *root, const QString &text) {
  for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
    if (button->text() == text)
      return button;
  return nullptr;
}

inline QLabel *updateViewLabel(const QWidget *root, const QString &text) {
  for (QLabel *label : root->findChildren<QLabel *>())
    if (label->text() == text)
      return label;
  return nullptr;
}

// A widget's tooltip as the text a person reads.
inline QString updateViewToolTip(const QWidget *widget) {
  QTextDocument document;
  document.setHtml(widget->toolTip());
  return document.toPlainText();
}

} // namespace vantorell::testing
