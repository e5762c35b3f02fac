#include "codes/xlsx/deflate.h"

#include "codes/xlsx/error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <zlib.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace xlsx {

namespace {

// The fast level: every edit rewrites the sheet, and at this level a large
// sheet compresses several times faster than at the default for files a
// fifth larger.
constexpr int kLevel = 1;

// An empty final block with fixed codes: what ends a stream whose pieces all
// end with a sync flush.
const char kFinalBlock[] = {0x03, 0x00};

bool deflatePiece(const char *data, size_t size, QByteArray &out)
{
  z_stream stream{};
  // Negative window bits: raw deflate, as zip entries hold it.
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(static_cast<int>(deflateBound(&stream, static_cast<uLong>(size)) + 16));
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A sync flush ends the piece on a byte boundary without marking the end of
  // the stream, so pieces can follow one another.
  const int result = deflate(&stream, Z_SYNC_FLUSH);
  const bool ok = result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
  out.resize(static_cast<int>(stream.total_out));
  deflateEnd(&stream);
  return ok;
}

// Work that may wait gives way to the panel and to the rest of the desktop.
void lowerThisThreadsPriority()
{
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#else
  // On Linux a nice value belongs to a thread; failing, the work only runs sooner.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 15);
#endif
}

} // namespace

std::vector<PieceDeflater::Piece> PieceDeflater::split(uint32_t size, const std::vector<uint32_t> &cuts)
{
  std::vector<Piece> pieces;
  uint32_t begin = 0;
  for (uint32_t cut : cuts) {
    if (cut > begin && cut < size) {
      pieces.push_back({begin, cut, 0, {}});
      begin = cut;
    }
  }
  pieces.push_back({begin, size, 0, {}});
  return pieces;
}

bool PieceDeflater::fill(Piece &piece, const QByteArray &content)
{
  const char *data = content.constData() + piece.begin;
  piece.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data), piece.end - piece.begin));
  return piece.end == piece.begin || deflatePiece(data, piece.end - piece.begin, piece.deflated);
}

PieceDeflater::~PieceDeflater()
{
  if (m_priming) {
    m_priming->stop = true;
    m_priming->thread.join();
  }
}

void PieceDeflater::prime(const QByteArray &content, const std::vector<uint32_t> &cuts)
{
  takeOverPriming();
  m_previous.clear();
  m_pieces.clear();
  auto priming = std::make_unique<Priming>();
  priming->content = content;
  priming->pieces = split(static_cast<uint32_t>(content.size()), cuts);
  Priming *p = priming.get();
  try {
    priming->thread = std::thread([p] {
      lowerThisThreadsPriority();
      for (Piece &piece : p->pieces) {
        if (p->stop || !fill(piece, p->content))
          return;
        ++p->done;
      }
    });
  } catch (const std::system_error &) {
    return; // no thread to spare: the first save does it all, as it would have
  }
  m_priming = std::move(priming);
}

void PieceDeflater::takeOverPriming()
{
  if (!m_priming)
    return;
  m_priming->stop = true;
  m_priming->thread.join();
  m_previous = m_priming->content;
  m_pieces = std::move(m_priming->pieces);
  m_pieces.resize(m_priming->done);
  m_priming.reset();
}

DeflatedPart PieceDeflater::compress(const QByteArray &content, const std::vector<uint32_t> &cuts)
{
  takeOverPriming();
  const auto size = static_cast<uint32_t>(content.size());
  std::vector<Piece> pieces = split(size, cuts);

  // Take over what the previous content already had in the same place.
  std::vector<size_t> todo;
  for (size_t i = 0; i < pieces.size(); ++i) {
    Piece &p = pieces[i];
    if (i < m_pieces.size()) {
      const Piece &old = m_pieces[i];
      if (old.end - old.begin == p.end - p.begin &&
          std::memcmp(m_previous.constData() + old.begin, content.constData() + p.begin, p.end - p.begin) == 0) {
        p.crc = old.crc;
        p.deflated = old.deflated;
        continue;
      }
    }
    todo.push_back(i);
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t k = next++; k < todo.size(); k = next++) {
      if (!fill(pieces[todo[k]], content))
        failed = true;
    }
  };
  const size_t helpers = std::min<size_t>(todo.size(), std::max(1u, std::thread::hardware_concurrency())) - (todo.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i)
    threads.emplace_back(work);
  work();
  for (std::thread &t : threads)
    t.join();
  if (failed)
    throw WorkbookError("compressing a part failed (out of memory?)");

  DeflatedPart part;
  part.size = size;
  int total = static_cast<int>(sizeof kFinalBlock);
  for (const Piece &p : pieces)
    total += p.deflated.size();
  part.data.reserve(total);
  uLong crc = crc32(0, nullptr, 0);
  for (const Piece &p : pieces) {
    part.data += p.deflated;
    crc = crc32_combine(crc, p.crc, static_cast<z_off_t>(p.end - p.begin));
  }
  part.data.append(kFinalBlock, sizeof kFinalBlock);
  part.crc = static_cast<uint32_t>(crc);

  m_previous = content;
  m_pieces = std::move(pieces);
  return part;
}

} // namespace xlsx
