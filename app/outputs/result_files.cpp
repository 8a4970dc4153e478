// Result files written from the ranked words.
#include "app/outputs/result_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "app/common/worker_threads.h"
#include "app/outputs/code_page.h"
#include "app/outputs/result_commit.h"
#include "app/rules/run_files.h"
#include "runtime/env.h"
#include "runtime/os_file.h"
#include "runtime/path.h"
#include "runtime/shutdown.h"
#include "table/dbf.h"
#include "table/delim.h"
#include "table/sdf.h"

namespace zb {

namespace {

constexpr uint32_t kCountWidth = 10;

// Temporary names not yet renamed into place, removed should the program
// end first.
std::mutex g_pending_mu;
std::set<std::string>& pending() {
  static std::set<std::string> names;
  return names;
}

void hold_pending(const std::string& name) {
  static std::once_flag hook;
  std::call_once(hook, [] {
    at_shutdown([] {
      std::lock_guard<std::mutex> lock(g_pending_mu);
      for (const std::string& n : pending()) os::remove_file(n);
      pending().clear();
    });
  });
  std::lock_guard<std::mutex> lock(g_pending_mu);
  pending().insert(name);
}

void release_pending(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_pending_mu);
  pending().erase(name);
}

FieldDesc char_field(const char* name) { return FieldDesc{name, 'C', kWordWidth, 0, 0}; }
FieldDesc count_field() { return FieldDesc{"NR", 'N', kCountWidth, 0, 0}; }

void put_padded(char* d, std::string_view v, size_t width) {
  const size_t n = std::min(v.size(), width);
  if (n > 0) std::memcpy(d, v.data(), n);
  std::memset(d + n, ' ', width - n);
}

void put_count(char* d, uint64_t n) {
  // Right-aligned digits; a count too wide for the field shows asterisks
  // as a number that does not fit does.
  size_t p = kCountWidth;
  do {
    d[--p] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && p > 0);
  if (n > 0) {
    std::memset(d, '*', kCountWidth);
    return;
  }
  std::memset(d, ' ', p);
}

}  // namespace


// One table and its text: lotisk (delimited) or a category (fixed width).
struct ResultFiles::Output {
  std::string base;  // lotisk, hashtag, ...
  std::string table_name, table_temp, text_name, text_temp;
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<TextExport> text;
  bool closed = false;
  Status close_status;
};

ResultFiles::ResultFiles() = default;

ResultFiles::~ResultFiles() { discard(); }

Status ResultFiles::create(const std::string& dir, WordRules rules) {
  dir_ = dir;
  rules_ = rules;
  auto open = [&](const std::string& base, const std::vector<FieldDesc>& fields,
                  std::unique_ptr<TextExport> text) -> Status {
    auto o = std::make_unique<Output>();
    o->base = base;
    o->table_name = path::in_folder(dir, base + ".dbf");
    o->text_name = path::in_folder(dir, base + ".txt");
    o->table_temp = o->table_name + kPartSuffix;
    o->text_temp = o->text_name + kPartSuffix;
    hold_pending(o->table_temp);
    hold_pending(o->text_temp);
    o->text = std::move(text);
    Status s = DbfTable::create(o->table_temp, fields, &o->table);
    if (s.ok()) s = o->text->create(o->text_temp, fields);
    outputs_.push_back(std::move(o));
    return s;
  };
  std::vector<FieldDesc> lotisk = {count_field(), char_field("ALLWORDS")};
  for (const CategoryFile& c : kCategoryColumns) {
    if (!category_in_use(c, rules)) continue;
    categories_.push_back(static_cast<int>(c.category));
    columns_.push_back(&c - kCategoryColumns);
    lotisk.push_back(char_field(c.column));
  }
  failure_ = open("lotisk", lotisk, std::make_unique<DelimExport>());
  for (size_t k : columns_) {
    if (!failure_.ok()) break;
    const CategoryFile& c = kCategoryColumns[k];
    failure_ = open(c.base, {char_field(c.column), count_field()}, std::make_unique<SdfExport>());
  }
  return failure_;
}

Status ResultFiles::write_row(size_t i, const WordTally& t, std::string& rec) {
  const size_t W = kWordWidth;
  const std::string_view word = t.word();
  const WordCategory category = word_category(word, rules_);
  // The word's category column: its place after ALLWORDS in lotisk, and
  // its output after lotisk.
  size_t col = 0;
  while (col + 1 < categories_.size() && categories_[col] != static_cast<int>(category)) ++col;
  const std::string_view shown = category == WordCategory::Link ? t.link() : word;
  Output& o = *outputs_[i];
  if (i == 0) {
    // lotisk: deletion flag, NR, ALLWORDS, then the category columns.
    rec.assign(1 + kCountWidth + (1 + categories_.size()) * W, ' ');
    char* r = rec.data();
    put_count(r + 1, t.count);
    put_padded(r + 1 + kCountWidth, word, W);
    put_padded(r + 1 + kCountWidth + W * (1 + col), shown, W);
  } else {
    // A category row, when its column does not start with a blank.
    if (col != i - 1 || !filed_under_category(shown)) {
      return Status::OK();
    }
    rec.assign(1 + W + kCountWidth, ' ');
    put_padded(rec.data() + 1, shown, W);
    put_count(rec.data() + 1 + W, t.count);
  }
  if (Status s = o.table->append_blank(); !s.ok()) return s;
  if (Status s = o.table->put_record(rec); !s.ok()) return s;
  if (Status s = o.text->append(); !s.ok()) return s;
  o.text->put_record(rec);
  return Status::OK();
}

Status ResultFiles::row(const WordTally& t) {
  for (size_t i = 0; failure_.ok() && i < outputs_.size(); ++i)
    failure_ = write_row(i, t, record_);
  return failure_;
}

Status ResultFiles::close_output(size_t i) {
  Output& o = *outputs_[i];
  if (o.closed) return o.close_status;
  o.closed = true;
  o.close_status = o.table->close();
  o.close_status.update(o.text->close());
  return o.close_status;
}

Status ResultFiles::write_all(const std::vector<WordTally>& rows,
                              const std::function<void()>& poll) {
  if (!failure_.ok()) return failure_;
  // The threads only write; the first failure, in the order of the
  // outputs, is handed on once every thread is done.
  std::vector<Status> failures(outputs_.size());
  std::atomic<bool> stop{false};
  WorkerThreads threads([&stop] { stop = true; });
  for (size_t i = 0; i < outputs_.size(); ++i) {
    threads.start([this, i, &rows, &failures, &stop] {
      std::string rec;
      for (size_t n = 0; n < rows.size(); ++n) {
        if ((n & 0xFFFu) == 0 && stop) return;
        if (Status s = write_row(i, rows[n], rec); !s.ok()) {
          failures[i] = std::move(s);
          return;
        }
      }
      failures[i] = close_output(i);
    });
  }
  Status joined = threads.join(poll);
  for (Status& s : failures) failure_.update(std::move(s));
  failure_.update(std::move(joined));
  return failure_;
}

Status ResultFiles::finish() {
  for (size_t i = 0; failure_.ok() && i < outputs_.size(); ++i) failure_ = close_output(i);
  // The renames in the order of the outputs, each table before its text;
  // then the code-page files the rules want, or the removal of those
  // that no longer describe their tables.
  std::vector<CommitAction> actions;
  std::vector<std::string> temps;
  for (const auto& o : outputs_) {
    actions.push_back({CommitAction::Rename, o->base + ".dbf"});
    actions.push_back({CommitAction::Rename, o->base + ".txt"});
    temps.push_back(o->table_temp);
    temps.push_back(o->text_temp);
  }
  for (const auto& o : outputs_) {
    const std::string cpg = o->base + ".cpg";
    if (!code_page_wanted(rules_)) {
      actions.push_back({CommitAction::Remove, cpg});
      continue;
    }
    if (!failure_.ok()) break;
    const std::string temp = path::in_folder(dir_, cpg + kPartSuffix);
    hold_pending(temp);
    temps.push_back(temp);
    failure_ = write_code_page(temp);
    actions.push_back({CommitAction::Rename, cpg});
  }
  if (failure_.ok()) failure_ = commit_files(dir_, actions);
  // Once the marker is there the temporary files are the marker's: the
  // next run puts them in place.
  if (failure_.ok() || os::entry_exists(path::in_folder(dir_, kCommitMarker))) {
    for (const std::string& t : temps) release_pending(t);
    outputs_.clear();
    return failure_;
  }
  for (const std::string& t : temps) os::remove_file(t);
  discard();
  return failure_;
}

void ResultFiles::discard() {
  for (auto& o : outputs_) {
    o->table.reset();
    o->text.reset();
    for (const std::string* temp : {&o->table_temp, &o->text_temp}) {
      os::remove_file(*temp);
      release_pending(*temp);
    }
  }
  outputs_.clear();
}

}  // namespace zb
