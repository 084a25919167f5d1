// The news a window tells a screen reader (what a key did where the focus
// says nothing) is heard by its words, never as a notice without any.
#include "views/design/SpokenNews.h"

#include "support/HeardEvents.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

TEST(SpokenNewsTest, TheFirstNewsOfAWindowIsHeardByItsWordsAndNoEmptyNoticeComesBefore) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  test::HeardEvents heard;
  sayNews(&window, QStringLiteral("Paused"));
  sayNews(&window, QStringLiteral("Resumed"));
  const QStringList said = heard.notifications();
  EXPECT_FALSE(said.contains(QString())) << said.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(said.count(QStringLiteral("Paused")), 1) << said.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(said.count(QStringLiteral("Resumed")), 1) << said.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace vantorell::testing
