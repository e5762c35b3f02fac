#pragma once
#include <QByteArray>
#include <cstdint>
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
class PieceDeflater
{
public:
  // `cuts` are ascending offsets inside content; throws WorkbookError.
  DeflatedPart compress(const QByteArray &content, const std::vector<uint32_t> &cuts);

private:
  struct Piece
  {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t crc = 0;
    QByteArray deflated;
  };
  QByteArray m_previous; // the content the pieces below were made from
  std::vector<Piece> m_pieces;
};

} // namespace xlsx
