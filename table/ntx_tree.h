// The B-tree of one open index file: its header fields, a bounded cache of
// pages, the bottom-up build from sorted entries, navigation by cursor,
// prefix seek, and insertion and deletion of (key, record number) entries.
//
// The tree knows nothing of tables: it works on key bytes of the index's
// key length and record numbers.  It owns the file descriptor.
//
// Changed pages stay in the cache until flush() or close() (or until the
// cache evicts them, which writes them first).  Each change of the tree
// ends with end_change(): the header's version counter goes up there when
// the root or the free-page list changed, and once more at close when
// pages changed after the last header, exactly as often as when every
// change was written through at once; the pages and the header themselves
// are written together at flush() or close(), a run of neighbouring pages
// in one write.
//
// Failures: the tree asks no one.  A page that cannot be read in full or
// is plainly damaged, or a file that would pass its size limit, ends the
// operation; the failure is kept in status() (the first one, until the
// caller takes it) and the operation returns false.  A write that fails
// is different: the caller may try it again or give it up.  The operation
// stops there with write_failed() set; the caller answers with
// answer_write() and runs the same operation again, which goes on where
// it stopped (with the write, or after it).  A failure that status()
// still holds may make a later operation stop early; the caller takes it
// after every operation that can fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/status.h"
#include "table/ntx.h"
#include "table/ntx_format.h"

namespace zb {

class KeySorter;
struct NtxBuilder;
struct NtxBuilderDeleter {
  void operator()(NtxBuilder* b) const;
};

// A position in the tree: the path from the root.  At every level but the
// last, idx is the child slot that was descended; at the last level it is
// the item that holds the current key.  Empty: no position.
struct NtxPos {
  uint32_t page;
  int idx;
};
struct NtxCursor {
  std::vector<NtxPos> path;
  bool valid() const { return !path.empty(); }
  void clear() { path.clear(); }
};

// Page addresses are 32-bit file offsets, so an index file holds at most
// 4 GiB (engine_state().index_file_limit).  A build or an insert that would
// pass the limit is refused with an error that names it.

class NtxTree {
 public:
  // Takes over fd, a file freshly created or truncated; nothing is read.
  NtxTree(int fd, std::string filename, NtxHeader header);
  ~NtxTree();
  NtxTree(const NtxTree&) = delete;
  NtxTree& operator=(const NtxTree&) = delete;

  const PageGeom& geom() const { return geom_; }
  const NtxHeader& header() const { return hdr_; }
  const std::string& filename() const { return name_; }
  int key_len() const { return geom_.key_len; }

  // ---- failures ----
  // The first failure since it was last taken; OK when none.
  const Status& status() const { return status_; }
  bool failed() const { return !status_.ok(); }
  // Hands the failure over and clears it.
  Status take_status() {
    Status s = std::move(status_);
    status_ = Status();
    return s;
  }
  // The failure is a write the operation stopped at: answer_write() tells
  // whether to try it again or to give it up (the pages or header it held
  // stay as they are on disk), and the operation is then run again.
  bool write_failed() const { return failed() && pending_.kind != WriteKind::None; }
  void answer_write(bool retry);

  // Cuts the file to its header block and forgets all pages; version and
  // free list start again from 0.  False when the file could not be cut.
  bool truncate_for_build();
  // Builds the tree from the sorted entries (the file holds only its header
  // block) and writes the full header.  unique keeps the first entry of
  // every run of equal keys.  visit, when given, sees each entry kept.
  // False when the entries or a write failed; after a failed write the
  // same call goes on with the build.
  bool build(KeySorter& sorted, bool unique, const IndexEntryVisitor& visit = {});
  // False, with the limit error, when a build of this many entries cannot
  // fit under the file limit.
  bool build_fits(uint64_t entries);

  // Ends one change of the tree (an insert, a removal, a replaced key):
  // counts it for the header's version.  Nothing is written.
  void end_change();
  // Writes changed pages, and the header when it changed.
  bool flush();
  // Flushes, brings the header up to date and closes the file.  False
  // with an OK status when only the close itself failed.
  bool close();
  // Closes without the chance of a retry: a write that fails is given up
  // and the failure dropped (for destructors).
  void close_best_effort();
  bool is_open() const { return fd_ >= 0; }

  // ---- navigation (false also on failure) ----
  bool first(NtxCursor& c);
  bool last(NtxCursor& c);
  bool next(NtxCursor& c);   // false (and cleared) past the last key
  bool prev(NtxCursor& c);   // false (cursor unchanged) before the first key
  // The entry at the cursor; on a failure 0 and a blank key.
  uint32_t recno_at(const NtxCursor& c);
  std::string_view key_at(const NtxCursor& c);
  // The first entry whose key, compared over the first l bytes of s, is
  // greater or equal (greater when after is set).  False when none.
  bool seek(NtxCursor& c, std::string_view s, bool after);
  // The entry (key, recno), key of full length.  False when missing.
  bool find(NtxCursor& c, std::string_view key, uint32_t recno);

  // ---- maintenance ----
  // Inserts after all entries with an equal key; false on failure.
  bool insert(std::string_view key, uint32_t recno);
  // Removes the entry; false when it is not in the tree (or on failure).
  bool remove(std::string_view key, uint32_t recno);

  // ---- cache ----
  // Bounds the number of cached pages (default 4096).
  void set_cache_pages(size_t n) { cache_cap_ = n < 16 ? 16 : n; }
  size_t cached_pages() const { return cache_.size(); }
  // Evicts down to the bound, writing changed pages first; called at the
  // start of every operation so that page pointers stay valid within one.
  // False when a write failed.
  bool trim_cache();

 private:
  struct CachedPage {
    uint8_t data[kNtxBlock];
    bool dirty = false;
    uint64_t stamp = 0;
  };

  // The write an operation stopped at: a run of cached pages at flush
  // (they count as clean unless the write is tried again, so that a flush
  // meanwhile leaves them), a page pushed out of the cache (it stays dirty
  // until given up), a batch of a build, the header.
  enum class WriteKind { None, Run, Evicted, Batch, Header };
  struct PendingWrite {
    WriteKind kind = WriteKind::None;
    uint32_t addr = 0;
    size_t count = 0;
  };

  // Keeps the failure, and the write it stopped at, unless an earlier one
  // is held; false, for the caller to return.
  bool fail(Status s, PendingWrite write) {
    if (status_.ok()) {
      status_ = std::move(s);
      pending_ = write;
    }
    return false;
  }
  bool fail(Status s) { return fail(std::move(s), PendingWrite()); }
  bool corrupt();
  uint8_t* page(uint32_t addr);          // loads on a miss; nullptr on failure
  PageRef ref(uint32_t addr) { return PageRef(page(addr), geom_); }
  void mark_dirty(uint32_t addr);
  uint32_t alloc_page();                  // fresh page, dirty; 0 on failure
  bool free_page(uint32_t addr);
  bool write_page(uint32_t addr, const uint8_t* data, size_t count, WriteKind kind);
  // Counts a new version of the header: the changes so far are in it.
  void count_header_version();
  // Writes the header (first 12 bytes or all).
  bool write_header_bytes(bool full);
  // Writes every dirty page, neighbours together.
  bool write_dirty();
  // Whether pages more pages stay within the file limit; room_for keeps
  // the limit error when not.
  bool fits(uint64_t pages) const;
  Status limit_error() const;
  bool room_for(uint64_t pages) { return fits(pages) || fail(limit_error()); }

  // Descent to the first item i with pred(page, i); leaf position at the
  // end of the path; normalize moves from a leaf end to the ancestor key.
  template <class Pred>
  bool descend(NtxCursor& c, Pred pred);
  bool normalize(NtxCursor& c);
  bool leftmost(NtxCursor& c, uint32_t addr);
  bool rightmost(NtxCursor& c, uint32_t addr);

  bool write_fresh(uint32_t addr, const std::vector<NtxItem>& items, size_t from, size_t to,
                   uint32_t slot_child);
  bool balance(uint32_t parent, int sep, uint32_t left, uint32_t right);
  // The page at path[level] (level > 0) and a neighbour under the same
  // parent, as a left and a right page with the separator between them.
  struct Siblings {
    uint32_t parent = 0, left = 0, right = 0;
    int sep = 0;
    bool right_side = false;   // the neighbour is the right one
    PageRef pp, lp, rp;
  };
  bool siblings(const std::vector<NtxPos>& path, size_t level, Siblings& out);
  bool insert_at(std::vector<NtxPos>& path, size_t level, const NtxItem& it);
  bool fix_underflow(std::vector<NtxPos>& path, size_t level);
  // The build's part of answer_write: the failed batch is given up.
  void drop_batch();

  int fd_;
  std::string name_;
  NtxHeader hdr_;
  PageGeom geom_;
  uint32_t file_end_ = kNtxBlock;     // address of the next appended page
  bool header_stale_ = false;         // root / free list changed since counted
  bool pages_since_header_ = false;   // pages changed in a change counted after the header
  bool changed_ = false;              // pages changed since the last end_change
  bool header_unwritten_ = false;     // the counted header is not on disk yet
  std::unordered_map<uint32_t, std::unique_ptr<CachedPage>> cache_;
  std::vector<uint32_t> dirty_;       // pages marked dirty since the last flush
  size_t cache_cap_ = 4096;
  uint64_t clock_ = 0;
  std::string blank_key_;             // key_at's answer after a failure
  Status status_;
  PendingWrite pending_;
  bool header_skip_ = false;          // the next header write was given up
  std::unique_ptr<NtxBuilder, NtxBuilderDeleter> builder_;   // a build under way
  friend struct NtxBuilder;
};

}  // namespace zb
