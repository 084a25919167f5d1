// No text the application can show names a thing of another desktop: every
// string literal of the application, the core and the C interface (tests
// aside), the README and the executable's own texts are scanned for the
// words below.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Whole words, in this letter case: "copy-to-mac" (a script command) and
// "Contents/MacOS" (the bundle's inner layout) are not among them.
const QRegularExpression &shownWordsForbidden() {
  static const QRegularExpression words(QStringLiteral(
      R"(\b(Mac|Macs|Finder|macOS|Apple|Dock|System Settings|app bundle|Quick Look|Get Info|disk image|Applications folder)\b)"));
  return words;
}

// Texts that are never shown: the property-list document type of the
// bundle's Info.plist.
bool shownWordsExempt(const QString &text) { return text.contains(QLatin1String("//DTD PLIST")); }

// The string literals of C++ source text, comments and character literals
// left out; raw strings whole.
QStringList shownWordsLiterals(const QString &source) {
  QStringList literals;
  const qsizetype n = source.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = source.at(i);
    if (c == u'/' && i + 1 < n && source.at(i + 1) == u'/') {
      while (i < n && source.at(i) != u'\n')
        ++i;
    } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'*') {
      const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c == u'R' && i + 1 < n && source.at(i + 1) == u'"' &&
               (i == 0 || !(source.at(i - 1).isLetterOrNumber() || source.at(i - 1) == u'_') ||
                source.mid(i - 1, 1) == QLatin1String("u") || source.mid(i - 2, 2) == QLatin1String("u8"))) {
      const qsizetype open = source.indexOf(u'(', i + 2);
      if (open < 0)
        break;
      const QString closing = QLatin1Char(')') + source.mid(i + 2, open - i - 2) + QLatin1Char('"');
      const qsizetype end = source.indexOf(closing, open + 1);
      literals << source.mid(open + 1, (end < 0 ? n : end) - open - 1);
      i = end < 0 ? n : end + closing.size();
    } else if (c == u'"') {
      QString text;
      ++i;
      while (i < n && source.at(i) != u'"') {
        if (source.at(i) == u'\\' && i + 1 < n) {
          text += source.at(i + 1);
          i += 2;
          continue;
        }
        text += source.at(i++);
      }
      ++i;
      literals << text;
    } else if (c == u'\'') {
      // A character literal, or a digit separator (1'000).
      if (i > 0 && source.at(i - 1).isDigit()) {
        ++i;
        continue;
      }
      ++i;
      while (i < n && source.at(i) != u'\'') {
        if (source.at(i) == u'\\')
          ++i;
        ++i;
      }
      ++i;
    } else {
      ++i;
    }
  }
  return literals;
}

QString shownWordsRoot() { return QFileInfo(QStringLiteral(VANTORELL_APP_FIXTURES)).dir().absolutePath() + "/.."; }

TEST(ShownWordsTest, TheLiteralScannerFindsStringsOnly) {
  const QString source = QStringLiteral(
      "// Copy to Mac\n/* Finder */ auto a = QStringLiteral(\"Show in Finder\"); char q = '\"'; int k = 1'000;\n"
      "auto b = R\"x(raw \"Dock\")x\"; auto c = \"say \\\"Mac\\\"\";");
  EXPECT_EQ(shownWordsLiterals(source), (QStringList{QStringLiteral("Show in Finder"), QStringLiteral("raw \"Dock\""),
                                                     QStringLiteral("say \"Mac\"")}));
  for (const char *shown : {"Copy to Mac", "Show in Finder", "needs macOS 14", "Apple silicon", "the Dock",
                            "System Settings \u203A General", "Macs with", "the app bundle can", "Quick Look",
                            "Get Info", "running from the disk image", "the Applications folder"})
    EXPECT_TRUE(shownWordsForbidden().match(QString::fromUtf8(shown)).hasMatch()) << shown;
  for (const char *kept : {"copy-to-mac", "Contents/MacOS/Vantorell", "copyToMac", "Macintosh HD", "TaskbarSink"})
    EXPECT_FALSE(shownWordsForbidden().match(QString::fromUtf8(kept)).hasMatch()) << kept;
}

TEST(ShownWordsTest, NoSourceTextNamesAnotherDesktopsThings) {
  const QString root = shownWordsRoot();
  int scanned = 0;
  for (const char *folder : {"app", "core/src", "capi/src", "capi/include"}) {
    QDirIterator files(root + QLatin1Char('/') + QLatin1String(folder), {"*.cpp", "*.h", "*.hpp", "*.c", "*.in"},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path.contains(QLatin1String("/tests/")))
        continue;
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
      ++scanned;
      for (const QString &literal : shownWordsLiterals(QString::fromUtf8(file.readAll())))
        EXPECT_FALSE(!shownWordsExempt(literal) && shownWordsForbidden().match(literal).hasMatch())
            << QDir(root).relativeFilePath(path).toStdString() << ": \"" << literal.toStdString() << "\"";
    }
  }
  EXPECT_GT(scanned, 0) << "no sources under " << root.toStdString();

  QFile readme(root + QStringLiteral("/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
  for (const QString &line : lines)
    EXPECT_FALSE(shownWordsForbidden().match(line).hasMatch()) << "README.md: " << line.toStdString();
}

// The texts the built executable holds (UTF-16, as QStringLiteral stores
// them), as `strings -e l` reads them.
TEST(ShownWordsTest, NoTextOfTheExecutableNamesAnotherDesktopsThings) {
  QFile executable(QStringLiteral(VANTORELL_EXECUTABLE));
  ASSERT_TRUE(executable.open(QIODevice::ReadOnly));
  const QByteArray bytes = executable.readAll();
  QString run;
  const auto check = [&] {
    if (run.size() >= 4 && !shownWordsExempt(run)) {
      EXPECT_FALSE(shownWordsForbidden().match(run).hasMatch()) << run.toStdString();
    }
    run.clear();
  };
  for (qsizetype k = 0; k + 1 < bytes.size(); k += 2) {
    const char16_t unit = char16_t(uchar(bytes[k]) | (uchar(bytes[k + 1]) << 8));
    if (unit == u'\t' || (unit >= 0x20 && unit < 0x7F) || (unit >= 0xA0 && unit < 0xD800))
      run += QChar(unit);
    else
      check();
  }
  check();
}

} // namespace
