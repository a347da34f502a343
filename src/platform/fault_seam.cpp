#include "platform/fault_seam.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zarvane::platform::fault {
namespace {

std::atomic<int> outputsToSpoil{0};
std::atomic<std::uint64_t> spoilOffset{0};
std::atomic<bool> anyAnswerSpoiled{false};
std::mutex engineMutex;
std::string spoiledEngine;  // guarded by engineMutex

}  // namespace

SpoiledOutputs::SpoiledOutputs(std::uint64_t offset, int outputs) {
  spoilOffset.store(offset);
  outputsToSpoil.store(outputs);
}

SpoiledOutputs::~SpoiledOutputs() { outputsToSpoil.store(0); }

SpoiledAnswer::SpoiledAnswer(std::string_view engine) {
  const std::lock_guard lock(engineMutex);
  spoiledEngine = std::string(engine);
  anyAnswerSpoiled.store(true);
}

SpoiledAnswer::~SpoiledAnswer() {
  const std::lock_guard lock(engineMutex);
  spoiledEngine.clear();
  anyAnswerSpoiled.store(false);
}

OutputSpoil takeOutputSpoil() {
  int left = outputsToSpoil.load();
  while (left > 0 && !outputsToSpoil.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) return {};
  return {.armed = true, .offset = spoilOffset.load()};
}

bool spoil(Bytes& data, std::uint64_t at, std::uint64_t offset) {
  const std::uint64_t end = at + data.size();
  const std::uint64_t from = std::max(at, offset);
  const std::uint64_t to = std::min(end, offset + kSpoiledBytes);
  if (from >= to) return false;
  for (std::uint64_t i = from; i < to; ++i) data[static_cast<std::size_t>(i - at)] ^= 0xFF;
  return true;
}

bool answerSpoiled(std::string_view engine) {
  if (!anyAnswerSpoiled.load(std::memory_order_relaxed)) return false;
  const std::lock_guard lock(engineMutex);
  return spoiledEngine == engine;
}

bool answerIs(std::string_view engine, ByteView answer, ByteView known) {
  Bytes given(answer.begin(), answer.end());
  if (answerSpoiled(engine) && !given.empty()) given[0] ^= 0x01;
  return std::ranges::equal(given, known);
}

}  // namespace zarvane::platform::fault
