// Raw Deflate (no zlib or gzip wrapper) for the entries of an archive being
// written. Data is cut into pieces of about a MiB, each compressed on its own
// and joined by sync flushes into one valid stream; a piece starts without the
// history of the one before. The pieces of a large entry are compressed on a
// worker thread and on the thread that produces them, so making the next piece
// overlaps compressing the last.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::zip {

class PieceCompressor;

inline constexpr std::size_t kDeflatePieceBytes = std::size_t{1} << 20;

// A complete raw Deflate stream, kept as the compressed pieces in order.
struct Deflated {
  std::vector<Bytes> pieces;
  std::uint64_t size = 0;  // compressed bytes in all pieces
  std::uint32_t crc = 0;   // CRC-32 of the input
  std::uint64_t inputSize = 0;

  // The stream in one buffer.
  Bytes joined() const;
};

// A part compressed as it is produced, piece by piece.
class DeflateStream {
 public:
  DeflateStream();
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Writes a piece of the input into an empty string; runs on whichever thread
  // compresses the piece, so it must own or share safely all it reads.
  using Render = std::function<void(std::string& out)>;

  // Takes the next piece of the input. Pieces of about kDeflatePieceBytes keep
  // both threads busy; any size works.
  void add(std::string piece);
  // Takes the next piece as the work of making it, so that this work too is
  // shared between the threads.
  void add(Render render);
  // An empty buffer to fill with the next piece: one whose input was compressed
  // already, so its memory is reused.
  std::string spareBuffer();
  // The stream closed by its final block, or the first failure.
  Result<Deflated> finish();

 private:
  struct Job {
    Render render;  // makes the input, unless it was given
    std::string input;
    Bytes output;
    std::uint32_t crc = 0;
    std::uint64_t inputSize = 0;
    bool done = false;
    bool ok = false;
  };

  // Compresses the oldest unclaimed piece with compressor (taken from those
  // kept on first use, given back when its thread is done with the stream);
  // the lock is held on entry and on return, released while compressing.
  void compressOne(std::unique_lock<std::mutex>& lock, std::unique_ptr<PieceCompressor>& compressor);
  void enqueue(Job job);
  void startWorker();
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;  // in input order; a job stays until finish
  std::size_t firstUnclaimed_ = 0;
  std::vector<std::string> spare_;
  bool closing_ = false;
  std::thread worker_;  // started with the second piece, where a second core exists
  bool workerTried_ = false;
  std::unique_ptr<PieceCompressor> producerCompressor_;
};

// Hands a filled buffer to the stream and leaves in its place an empty one,
// with room to reuse where the stream has one to spare.
void handOn(DeflateStream& stream, std::string& piece);

// The stream of `head` followed by what `rest` holds: for a part whose
// beginning is known only once the rest is compressed.
Result<Deflated> prependTo(Deflated rest, std::string_view head);

// The whole input at once, through a DeflateStream.
Result<Deflated> deflateBytes(ByteView input);

}  // namespace zarvane::zip
