/*
 * Turns a topic value into what the Help window shows for it: switches over the enum give the id,
 * title, symbol name and sections, and allCases gives the order. HelpView lists the topics and
 * makes a HelpPage for the chosen one, which asks for the sections once, while it is built. The
 * texts are fixed literals except for command keys and shortcut rows, which are looked up on each
 * call. A new topic needs a case in each switch and a place in allCases.
 */
#include "views/help/HelpTopic.h"

#include "views/design/CommandKeys.h"
#include "views/settings/KeyboardShortcuts.h"

namespace vantorell {

namespace {

using HelpSection = HelpTopic::Section;

// A command's keys as its menu item and the Keyboard pane show them.
QString helpKeys(const char *command) { return CommandKeys::text(QString::fromUtf8(command)); }

// Takes its arguments by value and moves them into the section. With std::nullopt as the heading
// the page adds no heading label, and leaving out `numbered` gives plain lines.
HelpSection helpSection(std::optional<QString> heading, QStringList lines, bool numbered = false) {
  return HelpSection{std::move(heading), std::move(lines), numbered};
}

// Builds the sections in the order the page stacks them, top to bottom. The page counts steps from
// 1 again in each section, so the steps of one sequence must stay in one section. The switch has
// no default, which lets a compiler that warns about unhandled enum values point at a topic
// without texts.
QList<HelpSection> helpSections(HelpTopic::Case topic) {
  switch (topic) {
  case HelpTopic::connecting:
    // Three steps, shown as "1." to "3.", then two plain lines under a heading. A step's number
    // comes from its position in the list, so the texts carry none themselves.
    return {
        helpSection(
            std::nullopt,
            {QStringLiteral("Plug your Android phone into this computer with a USB cable that carries data (some "
                            "cables only charge)."),
             QStringLiteral("Unlock the phone."),
             QStringLiteral("On the phone, tap the USB notification and choose File transfer.")},
            true),
        helpSection(
            QStringLiteral("Nothing happens?"),
            {QStringLiteral("Try another cable, or plug the phone straight into the computer rather than into a "
                            "hub."),
             QStringLiteral("No app is needed on the phone: Vantorell talks to Android directly.")}),
    };
  case HelpTopic::charging:
    // The closing line is a section of its own without a heading; at the end of the numbered list
    // above it would be shown as step 4.
    return {
        helpSection(std::nullopt,
                    {QStringLiteral("The phone is plugged in but set to charge only, so it shares no files.")}),
        helpSection(QStringLiteral("Switch it to File transfer"),
                    {QStringLiteral("Unlock the phone."),
                     QStringLiteral("Swipe down and tap the USB notification (“Charging this device via USB”)."),
                     QStringLiteral("Choose File transfer (sometimes called MTP). Samsung: “USB for file "
                                    "transfer”.")},
                    true),
        helpSection(std::nullopt, {QStringLiteral("The window fills in by itself once the phone shares its files.")}),
    };
  case HelpTopic::locked:
    return {
        helpSection(std::nullopt,
                    {QStringLiteral("Android shows its files only while the phone is unlocked. Unlock it and the "
                                    "window fills in."),
                     QStringLiteral("If it locks while a copy runs, the copy waits; unlock the phone to continue.")}),
    };
  case HelpTopic::busy:
    // The explanation is a separate section so that the numbering covers only the three actions.
    return {
        helpSection(std::nullopt, {QStringLiteral("Only one app at a time can talk to a phone over USB. The window "
                                                  "names the app that has it.")}),
        helpSection(QStringLiteral("What to do"),
                    {QStringLiteral("Quit the app named in the window (Shotwell, digiKam, gMTP, a phone folder "
                                    "mounted with jmtpfs…)."),
                     QStringLiteral("The desktop's own phone access (GNOME's gvfs, KDE's kiod, used by Files and "
                                    "Dolphin) can hold a phone: eject the phone in the file manager. When the window "
                                    "names your desktop's phone access, it offers Release the Phone: click it."),
                     QStringLiteral("Then unplug the phone and plug it in again, or click Try Again.")},
                    true),
    };
  case HelpTopic::copying:
    // The line about Transfers is joined from literals around helpKeys, so the keys in its
    // brackets are those CommandKeys gives while the page is built. A page already shown keeps its
    // text.
    return {
        helpSection(QStringLiteral("To the computer"),
                    {QStringLiteral("Select files and click Copy to Computer, or drag them to the file manager."),
                     QStringLiteral("Choose the folder, what to do with files of the same name, and whether to "
                                    "delete them from the phone after each one is copied.")}),
        helpSection(
            QStringLiteral("To the phone"),
            {QStringLiteral("Drag files from the file manager onto a folder, a storage in the sidebar, or the window; "
                            "or choose Copy to Phone… in the File menu."),
             QStringLiteral("Drop on a folder and hold for a moment to open it; drop on the back arrow to go "
                            "back.")}),
        helpSection(QStringLiteral("Transfers"),
                    {QStringLiteral("Copies to the computer and to the phone run side by side; open Transfers (") +
                         helpKeys("transfers") + QStringLiteral(") to pause, cancel or retry them."),
                     QStringLiteral("If the phone is disconnected, the copy continues where it stopped when you plug "
                                    "it in again.")}),
    };
  case HelpTopic::importing:
    // Adjacent literals join into one line and a comma starts the next, so these are three lines.
    // A lost comma would silently merge two of them into one label.
    return {
        helpSection(std::nullopt,
                    {QStringLiteral("Photos & Videos shows every photo and video on the phone, with “New” on the "
                                    "ones not imported yet."),
                     QStringLiteral("Import New copies only those, by month if you like, and can add them to the "
                                    "Pictures and Videos folders and delete them from the phone afterwards."),
                     QStringLiteral("Vantorell remembers what it imported for each phone (Settings › Phones › Forget "
                                    "starts over).")}),
    };
  case HelpTopic::backup:
    // In the first section the + signs carry one line on across the keys of backUp, so that
    // section has two lines, not three. A comma in place of a + would split the sentence over two
    // labels.
    return {
        helpSection(
            std::nullopt,
            {QStringLiteral("Back Up (") + helpKeys("backUp") +
                 QStringLiteral(") copies everything on the phone to a folder on this computer, ~/Phone "
                                "Backups/<phone> unless you choose another. The first time it copies "
                                "everything; afterwards only what is new or changed."),
             QStringLiteral("The backup is plain folders, as on the phone: open them in the file manager, no app "
                            "needed. Contacts and messages aren't files, so they aren't included.")}),
        helpSection(QStringLiteral("Changed and deleted files"),
                    {QStringLiteral("A file that changed on the phone replaces the copy in the backup; the earlier "
                                    "copy moves to “Older versions”."),
                     QStringLiteral("Files deleted on the phone stay in the backup. Earlier backups › Review… lists "
                                    "them and can move them to the Trash.")}),
        helpSection(QStringLiteral("Interrupted"),
                    {QStringLiteral("Unplugged, locked, cancelled or quit: what was copied stays. The backup "
                                    "continues by itself when the phone is back, or with the next Back Up."),
                     QStringLiteral("While a backup copies, the computer doesn't go to sleep on its own.")}),
        helpSection(
            QStringLiteral("Putting files back"),
            {QStringLiteral("Drag files from the backup folder in the file manager onto the phone, or use ⋯ › Copy "
                            "Back to Phone… in the backup window.")}),
    };
  case HelpTopic::phoneNames:
    return {
        helpSection(std::nullopt,
                    {QStringLiteral("Phones don't allow : * ? \" < > | \\ in names. Files copied to the phone get "
                                    "“_” instead, and the transfer says which names changed."),
                     QStringLiteral("Most SD cards of 32 GB or less use FAT32, which can't hold files over 4 GB; "
                                    "those files are left out and the transfer says so.")}),
    };
  // The braces give `lines` a scope of its own, so that a case added below would not jump past its
  // initialisation.
  case HelpTopic::keyboard: {
    QStringList lines;
    // Each row becomes one line, its two parts joined by a colon and a space. The page therefore
    // follows KeyboardShortcuts and needs no list of its own here.
    for (const ShortcutTable::Row &row : KeyboardShortcuts::rows())
      lines << row.first + QStringLiteral(": ") + row.second;
    return {helpSection(std::nullopt, lines)};
  }
  }
  // Reached only by a value outside the enum, such as one cast from an int. The page then has a
  // title row and no sections.
  return {};
}

} // namespace

// Returns a reference to one list, built at the first call and kept until the program ends, so
// callers may hold on to it.
const QList<HelpTopic> &HelpTopic::allCases() {
  // The enum values become topics through the implicit constructor. HelpView adds its rows in this
  // order and finds a topic's row with indexOf, so importing is row 5, counted from 0. A topic
  // left out would get no row and an index of -1.
  static const QList<HelpTopic> cases = {connecting, charging, locked,     busy,    copying,
                                         importing,  backup,   phoneNames, keyboard};
  return cases;
}

// The strings repeat the enumerators' spelling by hand, so renaming an enumerator does not change
// its id.
QString HelpTopic::id() const {
  switch (m_value) {
  case connecting: return QStringLiteral("connecting");
  case charging: return QStringLiteral("charging");
  case locked: return QStringLiteral("locked");
  case busy: return QStringLiteral("busy");
  case copying: return QStringLiteral("copying");
  case importing: return QStringLiteral("importing");
  case backup: return QStringLiteral("backup");
  case phoneNames: return QStringLiteral("phoneNames");
  case keyboard: return QStringLiteral("keyboard");
  }
  return {};
}

// One text serves two places: the row in the topic list and the bold title of the page.
QString HelpTopic::title() const {
  switch (m_value) {
  case connecting: return QStringLiteral("Connecting a phone");
  case charging: return QStringLiteral("The phone only charges");
  case locked: return QStringLiteral("The phone is locked");
  case busy: return QStringLiteral("Another app is using the phone");
  case copying: return QStringLiteral("Copying files");
  case importing: return QStringLiteral("Importing photos and videos");
  case backup: return QStringLiteral("Backing up a phone");
  case phoneNames: return QStringLiteral("Names and big files");
  case keyboard: return QStringLiteral("Keyboard shortcuts");
  }
  return {};
}

// The names are looked up by Symbols for the list and passed to IconBadge for the page. In the
// list, a name Symbols does not know leaves an empty 18 by 18 place.
QString HelpTopic::symbol() const {
  switch (m_value) {
  case connecting: return QStringLiteral("cable.connector");
  case charging: return QStringLiteral("iphone.gen3.badge.exclamationmark");
  case locked: return QStringLiteral("lock.iphone");
  case busy: return QStringLiteral("exclamationmark.triangle");
  case copying: return QStringLiteral("arrow.left.arrow.right");
  case importing: return QStringLiteral("square.and.arrow.down.on.square");
  case backup: return QStringLiteral("clock.arrow.circlepath");
  case phoneNames: return QStringLiteral("textformat");
  case keyboard: return QStringLiteral("keyboard");
  }
  return {};
}

// Builds a new list on each call, so keep the result rather than asking again in a loop.
QList<HelpTopic::Section> HelpTopic::sections() const { return helpSections(m_value); }

} // namespace vantorell
