#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace xlsx {

// A part compressed for the package: raw deflate data with its CRC-32.
struct DeflatedPart
{
  QByteArray data;
  uint32_t crc = 0;
  uint64_t size = 0; // uncompressed
};

// Compresses a large part in pieces, cut where the caller says (between rows
// of a sheet), each piece on its own so that the pieces can be compressed in
// parallel and joined into one deflate stream. A piece whose bytes are the
// same as the same piece the last time is not compressed again, so after the
// first save an edit costs about one piece.
//
// The first save can be spared most of its work too: prime() compresses the
// part as it was read, on a thread of low priority, while nothing else
// happens. A save that comes before priming is done takes over the pieces
// primed so far and does the rest itself.
class PieceDeflater
{
public:
  PieceDeflater() = default;
  PieceDeflater(const PieceDeflater &) = delete;
  PieceDeflater &operator=(const PieceDeflater &) = delete;
  // Stops priming, waiting for the piece in progress.
  ~PieceDeflater();

  // `cuts` are ascending offsets inside content; throws WorkbookError.
  DeflatedPart compress(const QByteArray &content, const std::vector<uint32_t> &cuts);
  // Starts compressing `content`, the part as it stands, in the background,
  // for the next compress() to take over what it finished.
  void prime(const QByteArray &content, const std::vector<uint32_t> &cuts);

private:
  struct Piece
  {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t crc = 0;
    QByteArray deflated;
  };
  struct Priming
  {
    QByteArray content;
    std::vector<Piece> pieces;
    std::atomic<size_t> done{0}; // pieces[0, done) are compressed
    std::atomic<bool> stop{false};
    std::thread thread;
  };
  static std::vector<Piece> split(uint32_t size, const std::vector<uint32_t> &cuts);
  // Its CRC and its compressed bytes; false when compressing failed.
  static bool fill(Piece &piece, const QByteArray &content);
  // Ends priming and keeps what it finished as the previous pieces.
  void takeOverPriming();

  QByteArray m_previous; // the content the pieces below were made from
  std::vector<Piece> m_pieces;
  std::unique_ptr<Priming> m_priming;
};

} // namespace xlsx
