#include "zip/deflate.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <system_error>

#include "zip/crc32.h"
#include "zip/deflate_piece.h"

namespace zarvane::zip {
namespace {

constexpr std::size_t kMaxSpareBuffers = 3;
// Pieces waiting for a compressor before the producer compresses one itself:
// one for the worker to take next, so that it never waits on the producer.
constexpr std::size_t kMaxWaiting = 1;

// Compressors kept from stream to stream: setting one up (igzip's hash tables
// and token buffer, zlib's window) costs more than compressing a small part,
// most of all where fresh memory is slow to touch. One is lent to one thread at
// a time; at most one per thread that compresses (the producer's and the
// worker's) is kept. Not thread_local: the MinGW build crashed at the exit of a
// worker thread, running the destructors of its thread_local objects.
class KeptCompressors {
 public:
  // A kept compressor, else a new one; null when it cannot be made.
  std::unique_ptr<PieceCompressor> take() {
    {
      std::lock_guard lock(mutex_);
      if (count_ > 0) return std::move(kept_[--count_]);
    }
    return PieceCompressor::create();
  }
  // Keeps the compressor if there is room; never allocates, so it may run in
  // a destructor.
  void give(std::unique_ptr<PieceCompressor> compressor) noexcept {
    if (!compressor) return;
    std::lock_guard lock(mutex_);
    if (count_ < kept_.size()) kept_[count_++] = std::move(compressor);
  }

 private:
  std::mutex mutex_;
  std::array<std::unique_ptr<PieceCompressor>, 2> kept_;
  std::size_t count_ = 0;
};

KeptCompressors& keptCompressors() {
  static KeptCompressors kept;
  return kept;
}

}  // namespace

Bytes Deflated::joined() const {
  Bytes out;
  out.reserve(static_cast<std::size_t>(size));
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

DeflateStream::DeflateStream() = default;

DeflateStream::~DeflateStream() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  keptCompressors().give(std::move(producerCompressor_));
}

void DeflateStream::compressOne(std::unique_lock<std::mutex>& lock, std::unique_ptr<PieceCompressor>& compressor) {
  Job& job = jobs_[firstUnclaimed_++];
  if (job.render && !spare_.empty()) {
    job.input = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  bool ok = false;
  try {
    if (job.render) {
      assert(job.input.empty());  // a render writes into an empty string
      job.render(job.input);
      job.render = nullptr;
    }
    if (!compressor) compressor = keptCompressors().take();
    if (compressor) {
      const ByteView input = asBytes(job.input);
      job.crc = crc32Update(0, input);
      job.inputSize = input.size();
      ok = compressor->compress(input, job.output);
    }
  } catch (...) {
    ok = false;  // the stream fails; nothing may escape a worker thread
  }
  lock.lock();
  job.ok = ok;
  job.done = true;
  job.input.clear();
  if (spare_.size() < kMaxSpareBuffers) spare_.push_back(std::move(job.input));
  std::string().swap(job.input);  // the buffer, unless kept as a spare, goes now
  changed_.notify_all();
}

void DeflateStream::startWorker() {
  workerTried_ = true;
  if (std::thread::hardware_concurrency() < 2) return;
  try {
    worker_ = std::thread([this] { workerLoop(); });
  } catch (const std::system_error&) {
    // No thread to spare: the producer compresses every piece.
  }
}

void DeflateStream::workerLoop() {
  std::unique_ptr<PieceCompressor> compressor;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || firstUnclaimed_ < jobs_.size(); });
    if (firstUnclaimed_ < jobs_.size()) {
      compressOne(lock, compressor);
    } else if (closing_) {
      lock.unlock();
      keptCompressors().give(std::move(compressor));
      return;
    }
  }
}

void DeflateStream::add(std::string piece) {
  Job job;
  job.input = std::move(piece);
  enqueue(std::move(job));
}

void DeflateStream::add(Render render) {
  Job job;
  job.render = std::move(render);
  enqueue(std::move(job));
}

void DeflateStream::enqueue(Job job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (jobs_.size() == 2 && !workerTried_) {
    lock.unlock();
    startWorker();
    lock.lock();
  }
  changed_.notify_all();
  const std::size_t waitingAllowed = worker_.joinable() ? kMaxWaiting : 0;
  while (jobs_.size() - firstUnclaimed_ > waitingAllowed) compressOne(lock, producerCompressor_);
}

std::string DeflateStream::spareBuffer() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

Result<Deflated> DeflateStream::finish() {
  std::unique_lock lock(mutex_);
  while (firstUnclaimed_ < jobs_.size()) compressOne(lock, producerCompressor_);
  changed_.wait(lock, [&] { return std::all_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.done; }); });
  closing_ = true;
  lock.unlock();
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();

  Deflated result;
  result.pieces.reserve(jobs_.size() + 1);
  for (Job& job : jobs_) {
    if (!job.ok) return fail("deflate: out of memory");
    result.crc = result.pieces.empty() ? job.crc : crc32Combine(result.crc, job.crc, job.inputSize);
    result.inputSize += job.inputSize;
    result.size += job.output.size();
    result.pieces.push_back(std::move(job.output));
  }
  jobs_.clear();
  firstUnclaimed_ = 0;
  result.pieces.emplace_back(std::begin(kFinalBlock), std::end(kFinalBlock));
  result.size += sizeof kFinalBlock;
  return result;
}

void handOn(DeflateStream& stream, std::string& piece) {
  std::string next = stream.spareBuffer();
  stream.add(std::move(piece));
  piece = std::move(next);
  piece.clear();
}

Result<Deflated> prependTo(Deflated rest, std::string_view head) {
  Result<Deflated> front = deflateBytes(asBytes(head));
  if (!front) return front;
  // Every piece but the last (the final block) carries head's data.
  assert(!front->pieces.empty() && front->pieces.back().size() == sizeof kFinalBlock);
  front->pieces.pop_back();
  front->size -= sizeof kFinalBlock;
  front->crc = crc32Combine(front->crc, rest.crc, rest.inputSize);
  front->inputSize += rest.inputSize;
  front->size += rest.size;
  for (Bytes& piece : rest.pieces) front->pieces.push_back(std::move(piece));
  return front;
}

Result<Deflated> deflateBytes(ByteView input) {
  DeflateStream stream;
  for (std::size_t at = 0; at < input.size(); at += kDeflatePieceBytes) {
    const std::size_t length = std::min(kDeflatePieceBytes, input.size() - at);
    std::string piece = stream.spareBuffer();
    piece.assign(reinterpret_cast<const char*>(input.data() + at), length);
    stream.add(std::move(piece));
  }
  return stream.finish();
}

}  // namespace zarvane::zip
