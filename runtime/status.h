// The result of an engine operation: OK, or the failure it ran into.
//
// Inside the engine a failure travels up as a Status that holds the error
// record the handler will be shown (subsystem, codes, file, DOS code and
// whether Retry or Default may be chosen); nothing below the command
// boundary asks the handler.  The command that called the operation
// raises the record (raise_status) and acts on the answer: a Retry runs
// the operation again (retry_until_ok), a Default goes on as the command
// defines.  An OK status holds no record and costs one null pointer, so
// hot paths may return it freely.
//
//   Status DbfTable::append();                      // below the boundary
//   if (!retry_until_ok([&] { return t.append(); })) return false;  // a command
#pragma once

#include <memory>
#include <utility>

#include "runtime/error.h"

namespace zb {

class [[nodiscard]] Status {
 public:
  // OK.
  Status() = default;
  static Status OK() { return Status(); }
  // A failure with the error record the builder made.
  Status(const ErrorBuilder& failure) : error_(std::make_unique<RtError>(failure.build())) {}
  Status(RtError failure) : error_(std::make_unique<RtError>(std::move(failure))) {}

  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;
  Status(const Status& other)
      : error_(other.error_ ? std::make_unique<RtError>(*other.error_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) error_ = other.error_ ? std::make_unique<RtError>(*other.error_) : nullptr;
    return *this;
  }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // The failure; only for a status that is not OK.
  const RtError& error() const { return *error_; }
  RtError& error() { return *error_; }
  // Keeps the first failure: an OK status takes other's, a failed one
  // stays as it is (a close after a failed write reports the write).
  void update(Status other) {
    if (ok() && !other.ok()) *this = std::move(other);
  }

 private:
  std::unique_ptr<RtError> error_;
};

// At the command boundary: shows a failed status to the handler and
// returns its answer (Quit does not return).  An OK status gives Default
// without asking.
inline ErrorAnswer raise_status(const Status& s) {
  if (s.ok()) return ErrorAnswer::Default;
  return raise_error(s.error());
}

// At the command boundary, for a failure the command goes on after (or
// gives up on whatever the answer): raises a failed status; true when it
// was OK.
inline bool ok_or_raise(const Status& s) {
  if (s.ok()) return true;
  raise_status(s);
  return false;
}

// The retry loop at the command boundary: runs op() until it returns OK,
// raising each failure; true once it succeeded, false when the handler
// answered Default (or Retry to a failure that allows no Retry: an open
// that finds the file damaged is not run again).
template <class Operation>
bool retry_until_ok(Operation&& op) {
  return retry_through_handler([&](RtError* error) {
    Status s = op();
    if (s.ok()) return true;
    *error = std::move(s.error());
    return false;
  });
}

}  // namespace zb
