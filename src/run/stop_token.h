// A view of the flag that asks a run to stop, owned by whoever may ask: the dialog's
// background run, or the command line's signal seam.
#pragma once

#include <atomic>

namespace karvelo {

class StopToken {
 public:
  StopToken() = default;  // never asks
  explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}

  bool Requested() const { return flag_ != nullptr && flag_->load(); }
  // For the layers below the run, which poll the flag itself; may be null.
  const std::atomic<bool>* Flag() const { return flag_; }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace karvelo
