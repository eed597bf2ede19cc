// A hash engine for tests that records what the AHash layer hands to its kind: which memory each
// TransformBlocks and FinishTail call gets, and how much. Its own "state" is left alone.
#pragma once

#include <cstdint>
#include <vector>

#include "update/hash/hash.h"

namespace vornak::hash_test {

struct RecordedCall {
  enum Kind { Transform, Finish } kind;
  const void* data;
  std::int32_t length;
  std::int64_t totalBytes;  // FinishTail only

  bool operator==(const RecordedCall&) const = default;
};

class RecordingHash final : public AHash {
 public:
  // When set, FinishTail goes to AHash's own default instead of being recorded as Finish.
  explicit RecordingHash(bool useBaseFinish = false) : FUseBaseFinish(useBaseFinish) {}

  std::int32_t DigestLength() const override { return 16; }
  std::vector<RecordedCall> calls;

 protected:
  void SetupState(void*, const void*, std::int32_t) override {}
  void TransformBlocks(const void* Data, std::int32_t Length) override {
    calls.push_back({RecordedCall::Transform, Data, Length, 0});
  }
  void FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes) override {
    if (FUseBaseFinish) {
      AHash::FinishTail(Data, Length, TotalBytes);
    } else {
      calls.push_back({RecordedCall::Finish, Data, Length, TotalBytes});
    }
  }

 private:
  bool FUseBaseFinish;
};

}  // namespace vornak::hash_test
