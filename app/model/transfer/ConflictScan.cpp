/*
 * Finds the files of a copy whose local target already exists, and returns a question for each.
 * questions() goes through the selection in order, sending runs of files and single folders to the
 * pool as blocking calls and awaiting each before the next. Files get their target from
 * fileTarget(); a folder is walked on the device, and folderQuestions() maps each file found
 * through walkedTarget(). Both ways end in taken(), which looks at the disk.
 */
#include "model/transfer/ConflictScan.h"

#include "bridge/Bridge.h"
#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"
#include "task/PhoneIO.h"

#include <QFile>

#include <sys/stat.h>

namespace vantorell {

QString ConflictScan::fileTarget(const Entry &file, const QString &destination) {
  return destination + QLatin1Char('/') + Bridge::localName(file.name);
}

QString ConflictScan::walkedTarget(const Entry &folder, const Entry &walked, const QString &destination) {
  // The closing slash keeps "/DCIM" from matching "/DCIM2/a.jpg". A root folder "/" already has
  // it, and a second one would match no path.
  const QString prefix = folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
  if (!walked.path.startsWith(prefix) || walked.path.size() == prefix.size())
    return {};
  const QString rest = walked.path.mid(prefix.size());
  // The folders between the selected one and the file, then the file's own
  // name (which may itself hold a "/" that the path cannot show).
  QString between;
  // For folder "/DCIM" and path "/DCIM/Camera/a.jpg", `rest` is "Camera/a.jpg" and `between`
  // becomes "Camera". A file named "a/b.jpg" at "/DCIM/Camera/a/b.jpg" also gives "Camera", since
  // the whole name is taken off the end. Where name and path disagree, the last slash decides.
  if (rest == walked.name)
    between.clear();
  else if (!walked.name.isEmpty() && rest.size() > walked.name.size() && rest.endsWith(walked.name) &&
           rest[rest.size() - walked.name.size() - 1] == QLatin1Char('/'))
    between = rest.left(rest.size() - walked.name.size() - 1);
  else
    between = rest.left(std::max<qsizetype>(rest.lastIndexOf(QLatin1Char('/')), 0));
  std::vector<QString> names{folder.name};
  if (!between.isEmpty())
    for (const QString &part : between.split(QLatin1Char('/')))
      names.push_back(part);
  // An entry without a name takes the last part of its path instead.
  names.push_back(walked.name.isEmpty() ? rest.section(QLatin1Char('/'), -1) : walked.name);
  QString target = destination;
  for (const QString &name : Bridge::localNames(names))
    target += QLatin1Char('/') + name;
  return target;
}

bool ConflictScan::taken(const QString &path) {
  struct stat info {};
  // stat follows links, so a link counts only when its target exists. Any failure gives false.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

std::vector<ConflictQueue::Question>
ConflictScan::folderQuestions(const Entry &folder, const std::vector<Entry> &walked, const QString &destination) {
  std::vector<ConflictQueue::Question> found;
  // A walk lists a folder's files together: the local folder of the last
  // phone folder is kept, and a local folder that does not exist holds
  // nothing to ask about.
  QString lastLocalFolder;
  bool lastFolderExists = false;
  // Makes the first file test its folder even if that folder's path equals the empty initial text.
  bool haveLast = false;
  for (const Entry &entry : walked) {
    if (entry.isFolder)
      continue;
    const QString target = walkedTarget(folder, entry, destination);
    if (target.isEmpty())
      continue;
    const qsizetype cut = target.lastIndexOf(QLatin1Char('/'));
    const QStringView localFolder = QStringView(target).left(cut);
    if (!haveLast || localFolder != lastLocalFolder) {
      lastLocalFolder = localFolder.toString();
      lastFolderExists = taken(lastLocalFolder);
      haveLast = true;
    }
    // A missing local folder costs one stat for a whole run of its files: 300 photos bound for a
    // new folder need one, not 301.
    if (!lastFolderExists || !taken(target))
      continue;
    found.push_back({entry, QUrl::fromLocalFile(target)});
  }
  return found;
}

// The parameters are taken by value so that they live in the coroutine's frame across each
// co_await.
QCoro::Task<std::vector<ConflictQueue::Question>> ConflictScan::questions(std::vector<Entry> entries, QUrl destination,
                                                                          std::shared_ptr<ConnectedPhone> phone) {
  std::vector<ConflictQueue::Question> found;
  const QString folder = destination.toLocalFile();
  std::shared_ptr<PhoneDevice> device = phone ? phone->device : nullptr;
  std::size_t next = 0;
  while (next < entries.size()) {
    std::vector<ConflictQueue::Question> more;
    if (!entries[next].isFolder) {
      // The selected files up to the next folder, tested in one call.
      std::vector<Entry> files;
      while (next < entries.size() && !entries[next].isFolder)
        files.push_back(entries[next++]);
      // The captures are copies, so the call on the pool shares no list with this coroutine.
      auto testFiles = [files, folder] {
        std::vector<ConflictQueue::Question> clashes;
        for (const Entry &file : files) {
          const QString target = fileTarget(file, folder);
          if (taken(target))
            clashes.push_back({file, QUrl::fromLocalFile(target)});
        }
        return clashes;
      };
      QCoro::Task<std::vector<ConflictQueue::Question>> call = PhoneIO::run(testFiles);
      more = co_await call;
    } else {
      // `next` moves on before the device check, so that without a phone the folder is skipped and
      // the loop still ends. Selected files are tested either way.
      const Entry selected = entries[next++];
      if (!device)
        continue;
      // Capturing the shared pointer keeps the device alive for as long as the walk runs.
      auto walkAndTest = [device, selected, folder] {
        std::vector<Entry> walked;
        try {
          walked = device->walk(selected.storageId, selected.path);
        } catch (...) {
          // A folder that cannot be walked asks nothing; the copy meets the
          // problem itself and reports it.
          return std::vector<ConflictQueue::Question>();
        }
        return folderQuestions(selected, walked, folder);
      };
      QCoro::Task<std::vector<ConflictQueue::Question>> call = PhoneIO::run(walkAndTest);
      more = co_await call;
    }
    found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  co_return found;
}

} // namespace vantorell
