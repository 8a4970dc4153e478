// Result files written from the ranked words.
#include "app/outputs/result_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "app/common/worker_threads.h"
#include "app/rules/run_files.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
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

std::string in_dir(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

// One table and its text: lotisk (delimited) or a category (fixed width).
struct ResultFiles::Output {
  std::string table_name, table_temp, text_name, text_temp;
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<TextExport> text;
  bool closed = false, close_ok = false;
};

ResultFiles::ResultFiles() = default;

ResultFiles::~ResultFiles() { discard(); }

bool ResultFiles::create(const std::string& dir, WordRules rules) {
  rules_ = rules;
  auto open = [&](const std::string& base, const std::vector<FieldDesc>& fields,
                  std::unique_ptr<TextExport> text) {
    auto o = std::make_unique<Output>();
    o->table_name = in_dir(dir, base + ".dbf");
    o->text_name = in_dir(dir, base + ".txt");
    o->table_temp = o->table_name + ".part";
    o->text_temp = o->text_name + ".part";
    hold_pending(o->table_temp);
    hold_pending(o->text_temp);
    retry_until_ok([&] { return DbfTable::create(o->table_temp, fields, &o->table); });
    o->text = std::move(text);
    const bool ok = o->table && retry_until_ok([&] {
      return o->text->create(o->text_temp, fields);
    });
    outputs_.push_back(std::move(o));
    return ok;
  };
  std::vector<FieldDesc> lotisk = {count_field(), char_field("ALLWORDS")};
  for (const CategoryFile& c : kCategoryColumns) {
    if (!category_in_use(c, rules)) continue;
    categories_.push_back(static_cast<int>(c.category));
    columns_.push_back(&c - kCategoryColumns);
    lotisk.push_back(char_field(c.column));
  }
  ok_ = open("lotisk", lotisk, std::make_unique<DelimExport>());
  for (size_t k : columns_) {
    if (!ok_) break;
    const CategoryFile& c = kCategoryColumns[k];
    ok_ = open(c.base, {char_field(c.column), count_field()}, std::make_unique<SdfExport>());
  }
  return ok_;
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

bool ResultFiles::row(const WordTally& t) {
  for (size_t i = 0; ok_ && i < outputs_.size(); ++i) ok_ = ok_or_raise(write_row(i, t, record_));
  return ok_;
}

void ResultFiles::close_output(size_t i, std::vector<Status>* failures) {
  Output& o = *outputs_[i];
  if (o.closed) return;
  o.closed = true;
  Status table = o.table->close();
  Status text = o.text->close();
  o.close_ok = table.ok() && text.ok();
  for (Status* s : {&table, &text})
    if (!s->ok()) failures->push_back(std::move(*s));
}

bool ResultFiles::close_reported(size_t i) {
  std::vector<Status> failures;
  close_output(i, &failures);
  for (const Status& s : failures) raise_status(s);
  return outputs_[i]->close_ok;
}

bool ResultFiles::write_all(const std::vector<WordTally>& rows) {
  if (!ok_) return false;
  // The threads only write; their failures are reported here, in the
  // order of the outputs, once every thread is done.
  std::vector<std::vector<Status>> failures(outputs_.size());
  WorkerThreads threads;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    threads.start([this, i, &rows, &failures] {
      std::string rec;
      for (const WordTally& t : rows) {
        if (Status s = write_row(i, t, rec); !s.ok()) {
          failures[i].push_back(std::move(s));
          return;
        }
      }
      close_output(i, &failures[i]);
    });
  }
  if (!threads.join()) ok_ = false;
  for (const std::vector<Status>& output : failures) {
    for (const Status& s : output) raise_status(s);
    ok_ = ok_ && output.empty();
  }
  return ok_;
}

bool ResultFiles::finish() {
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (!ok_) break;
    ok_ = close_reported(i);
  }
  for (auto& o : outputs_) {
    if (!ok_) break;
    for (auto [temp, name] : {std::pair{&o->table_temp, &o->table_name},
                              std::pair{&o->text_temp, &o->text_name}}) {
      if (const int e = os::rename_file(*temp, os::resolve(*name)); e != 0) {
        error_ = "cannot rename " + *temp + " to " + *name + ": " + std::strerror(e);
        ok_ = false;
        break;
      }
      release_pending(*temp);
    }
  }
  if (!ok_) discard();
  return ok_;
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
