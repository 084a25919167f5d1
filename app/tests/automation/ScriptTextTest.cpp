// Reading a script: decoding, lines, and the split into word and argument.
#include "automation/ScriptText.h"

#include "automation/AutomationContext.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

using vantorell::automation::ScriptLine;

// What a run would carry out of `script`: its lines split, without the lines
// that have no word and the comments; none when the script is not UTF-8.
std::optional<std::vector<ScriptLine>> scriptTextCommands(const QByteArray &script) {
  const std::optional<QString> text = automation::decodeScript(script);
  if (!text)
    return std::nullopt;
  std::vector<ScriptLine> commands;
  for (const QString &line : automation::scriptLines(*text))
    if (const std::optional<ScriptLine> split = automation::splitLine(line);
        split && !automation::isComment(split->word))
      commands.push_back(*split);
  return commands;
}

ScriptLine scriptTextLine(const char *word, const char *argument = "") {
  return ScriptLine{QString::fromUtf8(word), QString::fromUtf8(argument)};
}

} // namespace

TEST(ScriptText, ALexingTable) {
  struct Case {
    QByteArray script;
    std::vector<ScriptLine> expected;
  };
  const std::vector<Case> cases{
      {"wait 2\nquit\n", {scriptTextLine("wait", "2"), scriptTextLine("quit")}},
      // Blank lines, lines of spaces and comments carry out nothing; a "#"
      // after the word belongs to the argument.
      {"\n\n   \n# a note\n  #indented note\nquery a # b\n", {scriptTextLine("query", "a # b")}},
      // Spaces before the word are skipped; after it, only one space goes.
      {"   quit", {scriptTextLine("quit")}},
      {"wait  1", {scriptTextLine("wait", " 1")}},
      {"query  a  b ", {scriptTextLine("query", " a  b ")}},
      {"select ", {scriptTextLine("select", "")}},
      // A tab is part of its word.
      {"wait\t2\nsort\tsize desc", {scriptTextLine("wait\t2"), scriptTextLine("sort\tsize", "desc")}},
      {"\tquit", {scriptTextLine("\tquit")}},
      // A CR LF pair ends a line as a LF does; a line of a CR alone is empty.
      {"wait 1\r\nquit\r\n", {scriptTextLine("wait", "1"), scriptTextLine("quit")}},
      {"go /\nwait 1\r\n\r\nquit\n", {scriptTextLine("go", "/"), scriptTextLine("wait", "1"), scriptTextLine("quit")}},
      {"go a\rb\r\n", {scriptTextLine("go", "a\rb")}},
      // A lone CR is part of the line too.
      {"quit\r", {scriptTextLine("quit\r")}},
      // Text other than ASCII passes through unchanged.
      {"select \xc3\xa9t\xc3\xa9.jpg", {scriptTextLine("select", "\xc3\xa9t\xc3\xa9.jpg")}},
      {"", {}},
  };
  for (const Case &c : cases) {
    const std::optional<std::vector<ScriptLine>> commands = scriptTextCommands(c.script);
    ASSERT_TRUE(commands) << c.script.toStdString();
    EXPECT_EQ(*commands, c.expected) << c.script.toStdString();
  }
}

TEST(ScriptText, AScriptThatIsNotUtf8ReadsAsNone) {
  for (const QByteArray &bytes : {QByteArray("quit\n\xff\n"), QByteArray("wait 1\n\xc3"),
                                  QByteArray("quit \xed\xa0\x80"), QByteArray("\xc0\xafquit")})
    EXPECT_EQ(automation::decodeScript(bytes), std::nullopt) << bytes.toHex().toStdString();
  EXPECT_EQ(automation::decodeScript(QByteArray("\xef\xbb\xbfquit")), QStringLiteral("quit"))
      << "a byte-order mark is not part of the first word";
  EXPECT_EQ(automation::decodeScript(QByteArray()), QString());
}

TEST(ScriptText, WordsCompareUnderCanonicalEquivalence) {
  const QString composed = QStringLiteral("caf\u00e9");
  const QString decomposed = QStringLiteral("cafe\u0301");
  EXPECT_TRUE(automation::same(composed, decomposed));
  EXPECT_FALSE(automation::same(QStringLiteral("Wait"), QStringLiteral("wait"))) << "case counts";
  EXPECT_FALSE(automation::same(QStringLiteral("off "), QStringLiteral("off"))) << "blanks count";
  // The split keeps the argument as written; only comparison composes.
  const std::optional<ScriptLine> split = automation::splitLine(QStringLiteral("select ") + decomposed);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->argument, decomposed);
}
