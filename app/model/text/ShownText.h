#pragma once
// Texts that come from outside (a phone's file and folder names, the words of
// the update site) as the application shows them. Whoever chose such a text
// may have chosen it to look like something else: a right-to-left override
// that turns "evil" U+202E "txt.exe" into "evilexe.txt", isolates left open that
// reorder the rest of a sentence, a name made only of spaces or invisible
// characters that shows as a blank row. The shown form:
//
// - writes every character that reorders text (U+202A...U+202E,
//   U+2066...U+2069, U+200E, U+200F, U+061C) and every character that ends a
//   line or paragraph (C0 and C1 controls, U+2028, U+2029) as a small visible
//   escape, "‹U+202E›";
// - writes every character of a text that would look blank (only spaces,
//   format characters, marks without a base and fillers) the same way;
// - isolates a text that holds right-to-left letters or Arabic digits
//   between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, so that it
//   still reads right to left but can't reorder the sentence around it.
//   Every other text, once its controls are escaped, can't move anything in
//   the application's left-to-right sentences and is shown unwrapped.
//
// Only what is shown changes: the names written to disk, sent to the phone,
// compared and stored stay the exact texts.

#include <QString>

#include <utility>

namespace vantorell {
struct Storage;
}

namespace vantorell::ShownText {

// The text with its reordering and line-ending characters escaped (a blank
// looking text spelled out character by character), not isolated: for a
// name shown alone that is cut into lines, and for matching what a person
// types against what is shown.
QString visible(const QString &text);

// The text as it is shown, alone or inside a sentence: visible(), isolated
// when it holds right-to-left text.
QString name(const QString &text);

// The name of a phone's storage as it is shown: its name() as name().
QString storageName(const Storage &storage);

// A path on the phone as it is shown: each of its names as name() between
// the slashes, so that no name reorders the ones beside it.
QString path(const QString &path);

// An outside text shortened to fit where it shows: its visible() form cut
// by `shorten` (a text to a text), then isolated as name() isolates, so that
// the cut neither splits an escape nor leaves an isolate open.
template <typename Shorten> QString shortened(const QString &text, Shorten &&shorten) {
  return name(std::forward<Shorten>(shorten)(visible(text)));
}

// Whether the text shows otherwise than it is: it holds a character that
// reorders or ends lines, or it would look blank. What a file manager that
// shows names as they are may show as something else.
bool disguised(const QString &text);

// A whole sentence as it is shown: the application's own words, the core's
// and the sites' sentences, with outside texts in them either already shown
// (name(), quoted()) or as they came (the core quotes a phone's names as the
// phone has them). Every character that reorders or ends a line is escaped
// as visible() escapes it, but for the line feeds that break a text into
// lines and the isolates name() puts around a right-to-left name (a first
// strong isolate closed by its pop, nothing that reorders inside); a text in
// “” (closed before another “ opens) that hasn't been shown yet shows as
// name() shows it, a line feed in it included. The gate every
// widget, notice and notification that shows such a sentence passes it
// through: words of the application's own come out unchanged, and a text
// passed twice changes no more.
QString sentence(const QString &text);

// An outside text made into the name of a folder on this computer (a copy's
// new folder, a backup's folder named after the phone): a file manager
// shows the name as it is, so it holds nothing that shows otherwise. Each
// character that reorders or ends a line becomes "_", so that the name
// still shows where one stood; each invisible format character (zero-width
// spaces and joiners, the byte order mark, a soft hyphen) and each filler
// that reads as a blank letter goes. Everything else stays as it came.
QString withoutHidden(const QString &text);

// An outside text quoted in one of the application's sentences: as name(),
// shortened to at most `limit` shown characters, the last an ellipsis, when
// it is longer.
QString quoted(const QString &text, qsizetype limit = 60);

} // namespace vantorell::ShownText
