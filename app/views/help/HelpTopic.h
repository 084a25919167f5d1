#pragma once
// The Help window's nine topics, in order, with their titles, symbols and
// texts. Constant data.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantorell {

class HelpTopic {
public:
  enum Case { connecting, charging, locked, busy, copying, importing, backup, phoneNames, keyboard };

  struct Section {
    std::optional<QString> heading;
    QStringList lines;
    bool numbered = false; // the lines are numbered steps
  };

  constexpr HelpTopic() = default;
  constexpr HelpTopic(Case value) : m_value(value) {}

  // Every topic, in the order the window lists them.
  static const QList<HelpTopic> &allCases();

  Case value() const { return m_value; }
  // The case name as written ("connecting", "phoneNames").
  QString id() const;
  QString title() const;
  // The symbol name of its badge and list row.
  QString symbol() const;
  QList<Section> sections() const;

  friend bool operator==(HelpTopic, HelpTopic) = default;

private:
  Case m_value = connecting;
};

} // namespace vantorell
