// Reading the posts of every input in turn.
#include "app/inputs/post_reader.h"

#include "app/inputs/corpus.h"
#include "runtime/env.h"

namespace zb {

// Hands out the kept posts of a list of inputs one at a time on the caller's thread. next() walks
// the decoded batch and, once that is used up, has next_chunk() read, decode and filter another,
// opening the next input when the current one ends. An error ends the reading for good.
// plain_text_file() stands apart: it tells from the first bytes and the name whether a single
// regular file is uncompressed text.
bool plain_text_file(const Corpus& corpus, std::string_view head) {
  if (corpus.inputs.size() != 1 || corpus.inputs[0].standard_input) return false;
  // A pipe or a device is read once only: looking at it would lose bytes.
  if (!os::is_regular_file(corpus.inputs[0].path)) return false;
  if (detect_compression(head) != Compression::None) return false;
  const std::string& name =
      corpus.inputs[0].name.empty() ? corpus.inputs[0].path : corpus.inputs[0].name;
  return detect_format(head, name, corpus.read.format) == ContentFormat::Text;
}

PostReader::PostReader(const std::vector<InputFile>& inputs, const ReadOptions& options,
                       PostFilter::Warn warn, void (*wait_hook)())
    : inputs_(inputs),
      options_(options),
      wait_hook_(wait_hook),
      decoder_(options),
      filter_(options, std::move(warn)) {}

bool PostReader::next_chunk() {
  for (;;) {
    if (!error_.empty()) return false;
    if (!reader_) {
      if (next_input_ == inputs_.size()) return false;
      const InputFile& f = inputs_[next_input_++];
      reader_ = std::make_unique<RecordReader>();
      std::string why;
      if (!reader_->open(f, options_, wait_hook_, &why)) {
        error_ = (f.standard_input ? std::string("(standard input)")
                  : f.name.empty() ? f.path
                                   : f.name) +
                 ": " + why;
        return false;
      }
      // Noted on opening, so an input without any records is listed too.
      filter_.summary().inputs.push_back(reader_->info()->name);
    }
    if (!reader_->next(chunk_, kChunk)) {
      if (reader_->failed()) {
        error_ = reader_->info()->name + ": " + reader_->error();
        return false;
      }
      // The end of one input without a failure: the loop goes on to open the next.
      reader_.reset();
      continue;
    }
    decoder_.decode(chunk_, batch_, counts_);
    // seq_ runs on across inputs, and this one thread settles each chunk before reading another,
    // so its turn has already come.
    if (!filter_.settle(seq_++, *chunk_.input, batch_, counts_)) {
      error_ = filter_.error();
      return false;
    }
    at_ = 0;
    return true;
  }
}

const Post* PostReader::next() {
  for (;;) {
    while (at_ < batch_.size()) {
      const BatchPost& b = batch_[at_++];
      if (b.keep) return &b.post;
    }
    // Posts handed out point into batch_, which is why they hold only until the next call.
    batch_.clear();
    at_ = 0;
    if (!next_chunk()) return nullptr;
  }
}

}  // namespace zb
