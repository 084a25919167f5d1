/*
 * Checks the two setter helpers on a small QObject whose signals QSignalSpy counts, and that tests
 * run on the main thread. setIfChanged() stays silent when the new value equals the stored one;
 * setAlways() emits even then.
 */
#include "task/Observable.h"

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the signals have no definition.
class Observed : public QObject {
  Q_OBJECT
public:
  void setName(const QString &name) { setIfChanged(this, m_name, name, &Observed::nameChanged); }
  void setCount(int count) { setIfChanged(this, m_count, count, &Observed::countChanged); }
  void setSheet(const QString &sheet) { setAlways(this, m_sheet, sheet, &Observed::sheetChanged); }
  QString name() const { return m_name; }
  int count() const { return m_count; }

Q_SIGNALS:
  void nameChanged(const QString &name);
  void countChanged();
  void sheetChanged(const QString &sheet);

private:
  QString m_name;
  int m_count = 0;
  QString m_sheet;
};

} // namespace

TEST(Observable, SetIfChangedEmitsOnlyOnARealChange) {
  Observed observed;
  QSignalSpy names(&observed, &Observed::nameChanged);
  QSignalSpy counts(&observed, &Observed::countChanged);
  observed.setName("Pixel");
  observed.setName("Pixel");
  observed.setName("Galaxy");
  // The count starts at 0, so this is no change and only the 3 is heard.
  observed.setCount(0);
  observed.setCount(3);
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(names[0][0].toString(), "Pixel");
  EXPECT_EQ(names[1][0].toString(), "Galaxy");
  EXPECT_EQ(counts.size(), 1);
  EXPECT_EQ(observed.count(), 3);
}

TEST(Observable, SetAlwaysEmitsOnEverySet) {
  Observed observed;
  QSignalSpy sheets(&observed, &Observed::sheetChanged);
  observed.setSheet("copy");
  observed.setSheet("copy");
  EXPECT_EQ(sheets.size(), 2);
}

TEST(Observable, TheTestsRunOnTheMainThread) { EXPECT_TRUE(isMainThread()); }

#include "ObservableTest.moc"
