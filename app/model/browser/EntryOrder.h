#pragma once
// How a listing becomes the entries a window shows: filtered by the query
// and the photo filter (or the whole-phone search's results), sorted by the
// window's sort, and grouped by month for the photos. Pure functions on
// values, safe on any thread; the window's arrangement (EntryArrangement)
// runs them, on a worker for a long listing.

#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/EntryGroup.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vantorell {

struct EntryOrder {
  enum class PhotoFilter { all, new_ };

  // What the visible entries are made of, for a worker to arrange: the
  // lists shared (never changed once given), the values copied.
  struct ArrangeInput {
    std::shared_ptr<const std::vector<Entry>> entries;
    std::shared_ptr<const std::vector<Entry>> wholeResults;
    QString query;
    bool wholePhone = false;
    PhotoFilter photoFilter = PhotoFilter::all;
    bool photos = false;
    QSet<QString> newKeys;
    SortKey sortKey = SortKey::name;
    bool ascending = true;
    // The visible entries arranged, with these same values, from the first
    // `baseCount` entries of `entries`: only the others are arranged, and
    // merged in. None: all are arranged.
    std::shared_ptr<const std::vector<Entry>> base;
    size_t baseCount = 0;
  };
  // The visible entries of an arrangement and, for the photos shortcut,
  // their month groups (none collapsed).
  struct Arranged {
    // Made as a changeable list, shared as a list that never changes: its
    // last holder may write a later list into its memory (placedIn()).
    std::shared_ptr<const std::vector<Entry>> entries;
    std::shared_ptr<const std::vector<EntryGroup>> months;
  };

  // Folders first in both directions, then by `by`; stable.
  static std::vector<Entry> sorted(std::vector<Entry> entries, SortKey by, bool ascending);
  // The entries `arranged` (sorted by `by`) with `more` merged in: the order
  // sorted() gives for the entries `arranged` was sorted from followed by
  // `more`, without sorting them all again.
  static std::vector<Entry> mergedIn(const std::vector<Entry> &arranged, std::vector<Entry> more, SortKey by,
                                     bool ascending);
  // The entries `arranged` (sorted by `by`) without the rows `dropped`
  // (ascending positions in it), with `more` placed where sorted() puts
  // entries that follow all of `arranged` in the listing: each is placed by
  // a binary search when they are few, by one merge when they are many.
  // `into`: a list whose memory the entries are written into (over the
  // entries it holds), so that a big list made again at each change reuses
  // the pages of one before it instead of having fresh ones faulted in.
  struct Placed {
    std::vector<Entry> entries;
    // Where the entries of `more` landed: ascending positions in `entries`.
    std::vector<size_t> at;
    // Whether an entry of `more` orders the same as a row kept or as
    // another of `more`: its place then rests on the listing's order.
    bool tied = false;
  };
  static Placed placedIn(const std::vector<Entry> &arranged, const std::vector<size_t> &dropped,
                         std::vector<Entry> more, SortKey by, bool ascending, std::vector<Entry> into = {});
  // Whether `entry` passes the query and the photo filter of a folder's
  // listing (not a whole-phone search).
  static bool passes(const Entry &entry, const QString &query, PhotoFilter photoFilter, bool photos,
                     const QSet<QString> &newKeys);
  // Month groups in the order their months first occur in `entries`; their
  // rows are positions in `entries`.
  static std::vector<EntryGroup> months(const std::vector<Entry> &entries, const QSet<QString> &collapsed);
  // Filters, sorts and (for the photos) groups.
  static Arranged arrange(const ArrangeInput &input);
  // The entries of `entries` (or the whole-phone results) the query and the
  // photo filter let through, unsorted.
  static std::vector<Entry> filtered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults,
                                     const QString &query, bool wholePhone, PhotoFilter photoFilter, bool photos,
                                     const QSet<QString> &newKeys);
  // Calls `visit` with each entry of `entries` (or of the whole-phone
  // results) the query and the photo filter let through, in order.
  static void visitFiltered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults,
                            const QString &query, bool wholePhone, bool newOnly,
                            const std::function<bool(const Entry &)> &isNew,
                            const std::function<void(const Entry &)> &visit);
  // The key of an item in the new-photo marks: "<storage id>:<path>".
  static QString newKey(const Entry &entry);
  // Whether `entry` is marked new: only the photos shortcut marks them.
  static bool isNewIn(const Entry &entry, bool photos, const QSet<QString> &newKeys);
};

} // namespace vantorell
