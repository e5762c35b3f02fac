#pragma once
#include "codes/xlsx/deflate.h"

#include <QByteArray>
#include <map>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace xlsx {

// One relationship of a part, with its target resolved to a part name.
struct Relationship
{
  std::string id;
  std::string type;   // the full type URI
  std::string target; // a part name without the leading "/", or the raw target when external
  bool external = false;
};

// The zip package of a workbook, held in memory. Parts that are not replaced
// are copied into the next package as they are, compressed bytes and all, in
// their original order; only replaced or added parts are compressed anew.
class Package
{
public:
  // Reads the package from the bytes of a zip file; throws WorkbookError when
  // the bytes are not a zip archive.
  explicit Package(QByteArray bytes);
  ~Package();
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;

  bool contains(const std::string &partName) const;
  // The part's current content; throws WorkbookError when it is missing or
  // cannot be inflated.
  QByteArray read(const std::string &partName) const;
  // Replaces a part, or adds it at the end. A large part may say where it can
  // be cut into pieces that are compressed on their own (see PieceDeflater).
  void write(const std::string &partName, QByteArray content, std::vector<uint32_t> cuts = {});
  void remove(const std::string &partName);
  // Starts compressing a large part as it now stands, in the background, so
  // that its first write() and toBytes() find most of the work done.
  void prime(const std::string &partName, const QByteArray &content, const std::vector<uint32_t> &cuts);

  // The relationships of a part (from its _rels/NAME.rels); none when the part
  // has no relationship part. Throws WorkbookError for a malformed one.
  std::vector<Relationship> relationships(const std::string &partName) const;
  static std::string relationshipsPartName(const std::string &partName);
  // A relationship target resolved against the part that names it.
  static std::string resolveTarget(const std::string &sourcePart, const std::string &target);

  // The bytes the package was read from, or last adopted.
  const QByteArray &bytes() const { return m_bytes; }

  // The bytes of the package as it now stands; throws WorkbookError.
  QByteArray toBytes();
  // Adopts bytes that toBytes() produced and that were stored: from now on
  // they are the original that unchanged parts are copied from.
  void adopt(QByteArray bytes);

private:
  struct Entry
  {
    std::string name;
    long long index = -1; // position in the original archive, -1 when added
    bool replaced = false;
    QByteArray content; // when replaced
    std::vector<uint32_t> cuts;
  };
  void openArchive();
  const Entry *find(const std::string &partName) const;
  Entry *find(const std::string &partName);

  QByteArray m_bytes;
  zip *m_archive = nullptr;
  std::vector<Entry> m_entries;
  std::map<std::string, PieceDeflater> m_deflaters; // by part name
};

} // namespace xlsx
