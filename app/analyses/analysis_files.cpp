// The analyses' CSV and GEXF files.
#include "app/analyses/analysis_files.h"

#include <algorithm>

#include "app/common/worker_threads.h"
#include "app/outputs/csv_writer.h"
#include "app/outputs/result_format.h"
#include "app/rules/run_files.h"

namespace zb {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

GroupCsv::GroupCsv(std::string path, std::string_view key_name) : out_(std::move(path)) {
  line_.assign(kBom);
  line_.append(key_name);
  line_.append(",rank,word,category,count,percent,tweets\r\n");
  out_.write(line_);
}

void GroupCsv::row(std::string_view group, uint64_t rank, std::string_view word,
                   WordCategory category, uint64_t count, uint64_t total, uint64_t tweets) {
  line_.clear();
  append_csv_field(line_, group);
  line_.push_back(',');
  append_csv_number(line_, rank);
  line_.push_back(',');
  append_csv_field(line_, word);
  line_.push_back(',');
  line_.append(category_name(category));
  line_.push_back(',');
  append_csv_number(line_, count);
  line_.push_back(',');
  append_percent(line_, static_cast<int64_t>(count), total);
  line_.push_back(',');
  append_csv_number(line_, tweets);
  line_.append("\r\n");
  out_.write(line_);
}

NgramCsv::NgramCsv(std::string path, unsigned threads)
    : out_(std::move(path)), blocks_(std::max(threads, 1u)) {
  out_.write(std::string(kBom) + "rank,ngram,count,tweets\r\n");
}

void NgramCsv::row(uint64_t rank, std::string_view ngram, uint64_t count, uint64_t tweets) {
  Block& b = blocks_[filling_];
  b.rows.push_back({rank, count, tweets, b.bytes.size(), ngram.size()});
  b.bytes.append(ngram);
  if (b.rows.size() < kBlockRows) return;
  if (++filling_ == blocks_.size()) write_blocks();
}

void NgramCsv::write_blocks() {
  auto format = [](Block& b) {
    b.text.clear();
    for (const Row& r : b.rows) {
      append_csv_number(b.text, r.rank);
      b.text.push_back(',');
      append_csv_field(b.text, std::string_view(b.bytes).substr(r.at, r.len));
      b.text.push_back(',');
      append_csv_number(b.text, r.count);
      b.text.push_back(',');
      append_csv_number(b.text, r.tweets);
      b.text.append("\r\n");
    }
  };
  const size_t used = std::min(filling_ + 1, blocks_.size());
  if (used == 1) {
    format(blocks_[0]);
  } else {
    WorkerThreads formatting;
    for (size_t i = 0; i < used; ++i) formatting.start([&format, b = &blocks_[i]] { format(*b); });
    if (Status s = formatting.join(); !s.ok() && failed_.ok()) failed_ = s;
  }
  for (size_t i = 0; i < used; ++i) {
    out_.write(blocks_[i].text);
    blocks_[i].rows.clear();
    blocks_[i].bytes.clear();
  }
  filling_ = 0;
}

bool NgramCsv::commit(std::string* message) {
  write_blocks();
  if (!failed_.ok()) {
    *message = error_message(failed_.error());
    return false;
  }
  return out_.commit(message);
}

PairCsv::PairCsv(std::string path) : out_(std::move(path)) {
  out_.write(std::string(kBom) + "source,target,weight\r\n");
}

void PairCsv::row(std::string_view source, std::string_view target, uint64_t weight) {
  line_.clear();
  append_csv_field(line_, source);
  line_.push_back(',');
  append_csv_field(line_, target);
  line_.push_back(',');
  append_csv_number(line_, weight);
  line_.append("\r\n");
  out_.write(line_);
}

GexfWriter::GexfWriter(std::string path, bool directed, std::string_view creator,
                       std::string_view description)
    : out_(std::move(path)) {
  line_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gexf xmlns=\"http://gexf.net/1.3\" version=\"1.3\">\n  <meta><creator>";
  append_markup_text(line_, creator);
  line_ += "</creator><description>";
  append_markup_text(line_, description);
  line_ += "</description></meta>\n  <graph mode=\"static\" defaultedgetype=\"";
  line_ += directed ? "directed" : "undirected";
  line_ +=
      "\">\n    <attributes class=\"node\">\n"
      "      <attribute id=\"count\" title=\"count\" type=\"long\"/>\n"
      "      <attribute id=\"tweets\" title=\"tweets\" type=\"long\"/>\n"
      "    </attributes>\n    <nodes>\n";
  out_.write(line_);
}

void GexfWriter::node(uint64_t id, std::string_view label, uint64_t count, uint64_t tweets) {
  line_ = "      <node id=\"n";
  append_csv_number(line_, id);
  line_ += "\" label=\"";
  append_markup_text(line_, label);
  line_ += "\"><attvalues><attvalue for=\"count\" value=\"";
  append_csv_number(line_, count);
  line_ += "\"/><attvalue for=\"tweets\" value=\"";
  append_csv_number(line_, tweets);
  line_ += "\"/></attvalues></node>\n";
  out_.write(line_);
}

void GexfWriter::close_nodes() {
  if (!in_nodes_) return;
  out_.write("    </nodes>\n    <edges>\n");
  in_nodes_ = false;
}

void GexfWriter::edge(uint64_t id, uint64_t source, uint64_t target, uint64_t weight) {
  close_nodes();
  line_ = "      <edge id=\"e";
  append_csv_number(line_, id);
  line_ += "\" source=\"n";
  append_csv_number(line_, source);
  line_ += "\" target=\"n";
  append_csv_number(line_, target);
  line_ += "\" weight=\"";
  append_csv_number(line_, weight);
  line_ += "\"/>\n";
  out_.write(line_);
}

bool GexfWriter::commit(std::string* message) {
  close_nodes();
  out_.write("    </edges>\n  </graph>\n</gexf>\n");
  return out_.commit(message);
}

}  // namespace zb
