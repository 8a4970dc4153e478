// The files the analyses write, each through an OutputFile (written under
// a temporary name, renamed into place by commit()).  close() writes all
// but does not rename, for a file that goes into place later with the
// others; commit() then only renames it.
//
// The comma-separated files follow the conventions of lotisk.csv
// (csv_writer.h): the UTF-8 byte-order mark EF BB BF, a header line,
// fields separated by commas, a field holding a comma, a double quote, CR
// or LF enclosed in double quotes with its quotes doubled, every line (the
// last included) ending with CR LF, nothing after it.  Counts are plain
// integers, percentages have two decimals (rounded half up).
//
//   by_<key>.csv     "<key>,rank,word,category,count,percent,tweets": one
//                    line per word and group; key the group (a period, a
//                    language, an author; empty for posts without the
//                    field), rank within the group (equal counts share the
//                    rank of the first), category as in lotisk.csv, count
//                    the word's occurrences in the group's posts, percent
//                    of all words counted in the group's posts, tweets the
//                    group's posts holding the word.
//   ngrams_<N>.csv   "rank,ngram,count,tweets": the words of the n-gram
//                    joined by one blank; tweets the posts holding it.
//   <kind>_pairs.csv "source,target,weight": one line per edge of the
//                    network as its .gexf holds it, in the same order.
//
// <kind>.gexf is GEXF 1.3 (http://gexf.net/1.3), UTF-8, LF line ends:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <gexf xmlns="http://gexf.net/1.3" version="1.3">
//     <meta><creator>zembar VERSION</creator><description>TEXT</description></meta>
//     <graph mode="static" defaultedgetype="undirected|directed">
//       <attributes class="node">
//         <attribute id="count" title="count" type="long"/>
//         <attribute id="tweets" title="tweets" type="long"/>
//       </attributes>
//       <nodes>
//         <node id="n0" label="#TAG"><attvalues><attvalue for="count" value="5"/>
//           <attvalue for="tweets" value="4"/></attvalues></node>   (one line each)
//       </nodes>
//       <edges>
//         <edge id="e0" source="n0" target="n1" weight="3"/>
//       </edges>
//     </graph>
//   </gexf>
// Node ids are n0, n1, ... in the order the nodes are given, edge ids
// e0, e1, ...; labels are escaped as markup text (bytes that are not UTF-8
// and control characters as U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/rules/word_rules.h"
#include "runtime/output_file.h"
#include "runtime/status.h"

namespace zb {

class GroupCsv {
 public:
  GroupCsv(std::string path, std::string_view key_name);
  // rank comes from the caller, total is the group's words counted.
  void row(std::string_view group, uint64_t rank, std::string_view word, WordCategory category,
           uint64_t count, uint64_t total, uint64_t tweets);
  bool close(std::string* message) { return out_.close(message); }
  bool commit(std::string* message) { return out_.commit(message); }

 private:
  OutputFile out_;
  std::string line_;
};

// The rows are made by row() on whichever thread ranked the n-gram
// (rank_merge.h), and written in rank order by write().
class NgramCsv {
 public:
  explicit NgramCsv(std::string path);
  // "rank,ngram,count,tweets" and the line end, appended to into.
  static void row(std::string& into, uint64_t rank, std::string_view ngram, uint64_t count,
                  uint64_t tweets);
  void write(std::string_view rows);
  bool close(std::string* message);
  bool commit(std::string* message) { return close(message) && out_.commit(message); }

 private:
  static constexpr size_t kFlushBytes = 64 << 10;
  OutputFile out_;
  std::string rows_;
};

class PairCsv {
 public:
  explicit PairCsv(std::string path);
  void row(std::string_view source, std::string_view target, uint64_t weight);
  bool close(std::string* message) { return out_.close(message); }
  bool commit(std::string* message) { return out_.commit(message); }

 private:
  OutputFile out_;
  std::string line_;
};

// Nodes first, then edges (an edge closes the nodes).
class GexfWriter {
 public:
  GexfWriter(std::string path, bool directed, std::string_view creator,
             std::string_view description);
  void node(uint64_t id, std::string_view label, uint64_t count, uint64_t tweets);
  void edge(uint64_t id, uint64_t source, uint64_t target, uint64_t weight);
  bool close(std::string* message);
  bool commit(std::string* message) { return close(message) && out_.commit(message); }

 private:
  void close_nodes();
  OutputFile out_;
  std::string line_;
  bool in_nodes_ = true;
  bool ended_ = false;  // the closing tags written
};

}  // namespace zb
