// The analyses' CSV and GEXF files.
#include "app/analyses/analysis_files.h"

#include <algorithm>

#include "app/outputs/csv_writer.h"
#include "app/outputs/result_format.h"
#include "app/rules/run_files.h"

namespace zb {

namespace {

// Only the CSV constructors write it, once and ahead of the header line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

// key_name goes into the header unquoted, so it must hold no comma, double quote or line end.
GroupCsv::GroupCsv(std::string path, std::string_view key_name) : out_(std::move(path)) {
  line_.assign(kBom);
  line_.append(key_name);
  line_.append(",rank,word,category,count,percent,tweets\r\n");
  out_.write(line_);
}

void GroupCsv::row(std::string_view group, uint64_t rank, std::string_view word,
                   WordCategory category, uint64_t count, uint64_t total, uint64_t tweets) {
  // line_ is emptied, not replaced, so its storage serves row after row.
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
  // With count 1 and total 800 the share is 0.125 percent, rounded half up to 0.13. The cast keeps
  // count's value only up to 2^63 - 1.
  append_percent(line_, static_cast<int64_t>(count), total);
  line_.push_back(',');
  append_csv_number(line_, tweets);
  line_.append("\r\n");
  out_.write(line_);
}

NgramCsv::NgramCsv(std::string path) : out_(std::move(path)) {
  out_.write(std::string(kBom) + "rank,ngram,count,tweets\r\n");
}

// Touches no member, so threads may make rows at the same time, each into a string of its own.
// into is appended to, never cleared, so one string can gather many rows.
void NgramCsv::row(std::string& into, uint64_t rank, std::string_view ngram, uint64_t count,
                   uint64_t tweets) {
  append_csv_number(into, rank);
  into.push_back(',');
  append_csv_field(into, ngram);
  into.push_back(',');
  append_csv_number(into, count);
  into.push_back(',');
  append_csv_number(into, tweets);
  into.append("\r\n");
}

void NgramCsv::write(std::string_view rows) {
  rows_.append(rows);
  // Checked after the append: 65,000 bytes held and 1,000 more go out as one write of 66,000. Less
  // than 65,536 stays in rows_ until a later call or close().
  if (rows_.size() < kFlushBytes) return;
  out_.write(rows_);
  rows_.clear();
}

bool NgramCsv::close(std::string* message) {
  out_.write(rows_);
  // commit() calls close() again, and the emptied buffer keeps the last rows from going out twice.
  rows_.clear();
  return out_.close(message);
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

// Leaves the nodes element open, which is the state in_nodes_ starts in.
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

// All nodes must come before the first edge(), which ends their element.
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
  // The same "n" prefix as in node(), so source 7 refers to the node given id 7.
  line_ += "\" source=\"n";
  append_csv_number(line_, source);
  line_ += "\" target=\"n";
  append_csv_number(line_, target);
  line_ += "\" weight=\"";
  append_csv_number(line_, weight);
  line_ += "\"/>\n";
  out_.write(line_);
}

bool GexfWriter::close(std::string* message) {
  // Keeps the closing tags single when commit() follows an earlier close().
  if (!ended_) {
    // Without any edge the nodes are still open here; this ends them and opens the edges element
    // that the next line closes.
    close_nodes();
    out_.write("    </edges>\n  </graph>\n</gexf>\n");
    ended_ = true;
  }
  return out_.close(message);
}

}  // namespace zb
