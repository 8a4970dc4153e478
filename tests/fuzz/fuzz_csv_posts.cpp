// Fuzz target: the CSV reader against a plain reference.  The bytes are a
// CSV file after a fixed header; the reference parses them one character
// at a time by the rules of csv_posts.h (quoted fields to the next lone
// quote, "" for a quote, bytes after a closing quote kept, records ended
// by LF with one CR before it dropped, blank records skipped, a record the
// input ends inside a quote cut).  The reader, in chunks of two sizes,
// must give exactly the reference's texts (CR, LF and TAB as spaces) and
// count the cut record as invalid.
#include <string>
#include <vector>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/record_reader.h"
#include "fuzz_support.h"

using zbfuzz::show;

namespace {

struct Reference {
  std::vector<std::string> texts;
  uint64_t cut = 0;
};

Reference reference(std::string_view data, char sep) {
  enum { Start, Unq, Quoted, QSeen } st = Start;
  Reference r;
  std::vector<std::string> fields;
  std::string field;
  std::string raw;
  auto end_record = [&] {
    if (!raw.empty() && raw.back() == '\r' && !field.empty() && field.back() == '\r')
      field.pop_back();
    fields.push_back(field);
    if (raw.find_first_not_of("\r\n") != std::string::npos) {
      std::string t = fields[0];
      for (char& c : t)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      r.texts.push_back(t);
    }
    fields.clear();
    field.clear();
    raw.clear();
    st = Start;
  };
  for (char c : data) {
    if (c == '\n' && st != Quoted) {
      end_record();
      continue;
    }
    raw.push_back(c);
    switch (st) {
      case Start:
        if (c == '"') st = Quoted;
        else if (c == sep) fields.push_back(field), field.clear();
        else field.push_back(c), st = Unq;
        break;
      case Unq:
        if (c == sep) fields.push_back(field), field.clear(), st = Start;
        else field.push_back(c);
        break;
      case Quoted:
        if (c == '"') st = QSeen;
        else field.push_back(c);
        break;
      case QSeen:
        if (c == '"') field.push_back('"'), st = Quoted;
        else if (c == sep) fields.push_back(field), field.clear(), st = Start;
        else field.push_back(c), st = Unq;
        break;
    }
  }
  if (st == Quoted) ++r.cut;
  else if (!raw.empty()) end_record();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool tsv = data[0] & 1;
  const size_t small = 1 + data[0] % 97;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char sep = tsv ? '\t' : ',';
  const std::string header = tsv ? "text\tdate\tlang\tuser\n" : "text,date,lang,user\n";
  const std::string name = zbfuzz::scratch_dir() + (tsv ? "/in.tsv" : "/in.csv");
  zbfuzz::write_bytes(name, header + std::string(body));
  const Reference want = reference(body, sep);
  for (size_t target : {size_t{1} << 20, small}) {
    zb::ReadOptions o;
    zb::RecordReader reader;
    std::string why;
    ZBFUZZ_CHECK(reader.open({name, false, {}}, o, nullptr, &why), why);
    zb::ChunkDecoder decoder(o);
    zb::PostFilter filter(o, {});
    zb::RecordChunk chunk;
    zb::PostBatch batch;
    zb::DecodeCounts counts;
    std::vector<std::string> texts;
    uint64_t seq = 0;
    while (reader.next(chunk, target)) {
      decoder.decode(chunk, batch, counts);
      filter.settle(seq++, *chunk.input, batch, counts);
      for (size_t i = 0; i < batch.size(); ++i) texts.push_back(batch[i].post.text);
    }
    ZBFUZZ_CHECK(!reader.failed(), reader.error());
    ZBFUZZ_CHECK(filter.summary().invalid == want.cut, show(body));
    if (texts.size() != want.texts.size()) {
      for (auto& t : texts) fprintf(stderr, "got  %s\n", show(t).c_str());
      for (auto& t : want.texts) fprintf(stderr, "want %s\n", show(t).c_str());
    }
    ZBFUZZ_CHECK(texts.size() == want.texts.size(), show(body) + " got " +
                                                        std::to_string(texts.size()) + " want " +
                                                        std::to_string(want.texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
      ZBFUZZ_CHECK(texts[i] == want.texts[i],
                   show(body) + "\ngot  " + show(texts[i]) + "\nwant " + show(want.texts[i]));
  }
  return 0;
}
