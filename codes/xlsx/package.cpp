/*
 * Keeps a zip archive in memory as a list of named parts and turns that list into new archive
 * bytes on request. The constructor opens m_bytes with libzip and records one entry per archive
 * member; write() and remove() then change only this list. toBytes() walks the list to build a
 * fresh archive, taking replaced parts from their entries and the others from m_archive. adopt()
 * makes such bytes the new base. The open archive reads straight from the buffer of m_bytes, so
 * the two have to be replaced together.
 */
#include "codes/xlsx/package.h"

#include "codes/xlsx/error.h"
#include "codes/xlsx/xmlutil.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <cstring>
#include <ctime>
#include <zip.h>

namespace xlsx {

namespace {

// The cast to unsigned char in the lambda matters: std::tolower is undefined for negative values,
// and a plain char above 127 may be negative.
std::string lowered(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Copies the message before zip_error_fini(), because the text belongs to the error object. The
// error is finished afterwards, so call this once per error.
std::string zipErrorText(zip_error_t *error)
{
  const std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Raw deflate data made by PieceDeflater, handed to libzip as data that is
// already compressed, so that libzip only copies it.
struct Precompressed
{
  DeflatedPart part;
  // How many bytes of part.data libzip has read since the last open.
  zip_uint64_t offset = 0;
  time_t mtime = 0;
  zip_error_t error;
};

// libzip calls this with one command at a time, and userdata is the Precompressed made in
// toBytes(). Once a source exists, it owns that object, which is deleted by the ZIP_SOURCE_FREE
// command.
zip_int64_t precompressedSource(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
  auto *source = static_cast<Precompressed *>(userdata);
  switch (command) {
  case ZIP_SOURCE_OPEN:
    source->offset = 0;
    return 0;
  case ZIP_SOURCE_READ: {
    const auto size = static_cast<zip_uint64_t>(source->part.data.size());
    // offset never passes size, so the subtraction cannot wrap. With 10 bytes and a buffer of 4,
    // successive reads give 4, 4, 2 and then 0, which tells libzip that the data has ended.
    const zip_uint64_t n = std::min(length, size - source->offset);
    std::memcpy(data, source->part.data.constData() + source->offset, n);
    source->offset += n;
    return static_cast<zip_int64_t>(n);
  }
  case ZIP_SOURCE_CLOSE:
    return 0;
  case ZIP_SOURCE_STAT: {
    auto *st = static_cast<zip_stat_t *>(data);
    zip_stat_init(st);
    // size and crc describe the content before compression, comp_size the deflate bytes that are
    // really delivered. They go into the zip headers, so they have to agree with the data.
    st->size = source->part.size;
    st->comp_size = static_cast<zip_uint64_t>(source->part.data.size());
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    st->crc = source->part.crc;
    st->mtime = source->mtime;
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&source->error, data, length);
  case ZIP_SOURCE_FREE:
    zip_error_fini(&source->error);
    delete source;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                                          ZIP_SOURCE_FREE, -1);
  default:
    // The -1 only says that the command failed; libzip asks for the reason with ZIP_SOURCE_ERROR.
    zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

} // namespace

Package::Package(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
  openArchive();
  const zip_int64_t count = zip_get_num_entries(m_archive, 0);
  m_entries.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    // libzip converts the name to UTF-8 when it guesses another encoding, which fits the UTF-8
    // flag that toBytes() uses when writing names.
    const char *name = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name)
      throw WorkbookError("the zip archive has an unreadable entry name");
    Entry entry;
    entry.name = name;
    entry.index = i;
    m_entries.push_back(std::move(entry));
  }
}

Package::~Package()
{
  if (m_archive)
    zip_discard(m_archive);
}

// Opens m_bytes and puts the result in m_archive. The old archive is discarded only after the new
// one has opened, so a throw leaves m_archive as it was.
void Package::openArchive()
{
  zip_error_t error;
  zip_error_init(&error);
  // The 0 means that libzip does not take over the buffer. It is not copied either, so m_bytes has
  // to stay unchanged for as long as the archive is open.
  zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), static_cast<zip_uint64_t>(m_bytes.size()), 0, &error);
  if (!source)
    throw WorkbookError("cannot read the package: " + zipErrorText(&error));
  zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(source);
    throw WorkbookError("not a zip package: " + zipErrorText(&error));
  }
  zip_error_fini(&error);
  if (m_archive)
    zip_discard(m_archive);
  m_archive = archive;
}

const Package::Entry *Package::find(const std::string &partName) const
{
  // The exact spelling goes first: it spares the lowercase copies in the usual case, and it wins
  // when two names differ only in case.
  for (const Entry &e : m_entries)
    if (e.name == partName)
      return &e;
  // Part names are case-insensitive in a package.
  const std::string wanted = lowered(partName);
  for (const Entry &e : m_entries)
    if (lowered(e.name) == wanted)
      return &e;
  return nullptr;
}

Package::Entry *Package::find(const std::string &partName)
{
  return const_cast<Entry *>(static_cast<const Package *>(this)->find(partName));
}

bool Package::contains(const std::string &partName) const
{
  return find(partName) != nullptr;
}

QByteArray Package::read(const std::string &partName) const
{
  const Entry *entry = find(partName);
  if (!entry)
    throw WorkbookError("the package has no part " + partName);
  // Replaced content is returned as written; only untouched parts are inflated from the archive.
  if (entry->replaced)
    return entry->content;
  const auto index = static_cast<zip_uint64_t>(entry->index);
  zip_stat_t st;
  if (zip_stat_index(m_archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw WorkbookError("cannot read part " + partName + ": " + zip_strerror(m_archive));
  // The size is narrowed to int for QByteArray below, so anything larger has to be refused first.
  if (st.size > static_cast<zip_uint64_t>(std::numeric_limits<int>::max() - 1))
    throw WorkbookError("part " + partName + " is too large");
  std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(m_archive, index, 0), zip_fclose);
  if (!file)
    throw WorkbookError("cannot read part " + partName + ": " + zip_strerror(m_archive));
  QByteArray content(static_cast<int>(st.size), Qt::Uninitialized);
  const zip_int64_t got = zip_fread(file.get(), content.data(), st.size);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    throw WorkbookError("cannot inflate part " + partName + ": " + zip_file_strerror(file.get()));
  return content;
}

// An existing part keeps its place and the spelling of its name, even when partName differs in
// case. Empty cuts mean that toBytes() leaves the compression to libzip.
void Package::write(const std::string &partName, QByteArray content, std::vector<uint32_t> cuts)
{
  Entry *entry = find(partName);
  if (!entry) {
    m_entries.push_back(Entry{partName, -1, true, {}, {}});
    entry = &m_entries.back();
  }
  entry->replaced = true;
  entry->content = std::move(content);
  entry->cuts = std::move(cuts);
}

// Drops every entry whose name matches without regard to case, and does nothing when there is
// none.
void Package::remove(const std::string &partName)
{
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return lowered(e.name) == lowered(partName); }),
                  m_entries.end());
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name stands for the package
// itself and gives "_rels/.rels".
std::string Package::relationshipsPartName(const std::string &partName)
{
  const size_t slash = partName.rfind('/');
  if (slash == std::string::npos)
    return "_rels/" + partName + ".rels";
  return partName.substr(0, slash + 1) + "_rels/" + partName.substr(slash + 1) + ".rels";
}

// From "xl/worksheets/sheet1.xml", the target "../media/a.png" becomes "xl/media/a.png", while
// "/xl/styles.xml" ignores the source part and becomes "xl/styles.xml". A ".." above the root is
// dropped.
std::string Package::resolveTarget(const std::string &sourcePart, const std::string &target)
{
  std::string path;
  if (!target.empty() && target.front() == '/') {
    path = target.substr(1);
  } else {
    const size_t slash = sourcePart.rfind('/');
    path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
  }
  // Collapse "." and ".." segments.
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty())
        segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    // At the last segment end equals path.size(), so start moves one past it and the loop stops,
    // also for an empty path.
    start = end + 1;
  }
  std::string resolved;
  for (const std::string &s : segments)
    resolved += (resolved.empty() ? "" : "/") + s;
  return resolved;
}

std::vector<Relationship> Package::relationships(const std::string &partName) const
{
  const std::string relsName = relationshipsPartName(partName);
  std::vector<Relationship> result;
  if (!contains(relsName))
    return result;
  pugi::xml_document document;
  parseXml(document, read(relsName), relsName);
  const XmlNames names(document.document_element(), ns::kPackageRelationships);
  forEachChild(names, document.document_element(), "Relationship", [&](pugi::xml_node node) {
    Relationship r;
    r.id = node.attribute("Id").value();
    r.type = node.attribute("Type").value();
    r.external = std::string(node.attribute("TargetMode").value()) == "External";
    // An external target may be a URL, which must not be joined to a part name or have its
    // segments collapsed.
    r.target = r.external ? node.attribute("Target").value() : resolveTarget(partName, node.attribute("Target").value());
    result.push_back(std::move(r));
  });
  return result;
}

void Package::prime(const std::string &partName, const QByteArray &content, const std::vector<uint32_t> &cuts)
{
  m_deflaters[partName].prime(content, cuts);
}

// Leaves the entries as they are, so a save that fails later can simply be repeated; only adopt()
// marks them as unchanged.
QByteArray Package::toBytes()
{
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *output = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!output)
    throw WorkbookError("cannot build the package: " + zipErrorText(&error));
  zip_t *archive = zip_open_from_source(output, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(output);
    throw WorkbookError("cannot build the package: " + zipErrorText(&error));
  }
  zip_error_fini(&error);
  // zip_close() and zip_discard() both drop the archive's reference to output. This extra one
  // keeps the buffer readable afterwards, and outputGuard releases it on every way out.
  zip_source_keep(output);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t *)> outputGuard(output, zip_source_free);

  auto fail = [&](const std::string &what) {
    // The message belongs to the archive, so it is copied before the archive is discarded.
    const std::string text = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw WorkbookError(text);
  };

  for (const Entry &e : m_entries) {
    zip_source_t *source = nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    if (e.replaced && !e.cuts.empty()) {
      // The deflater stays in m_deflaters between calls, so this finds the one that prime()
      // started for the same name, or creates a new one.
      auto *precompressed = new Precompressed{m_deflaters[e.name].compress(e.content, e.cuts), 0, time(nullptr), {}};
      zip_error_init(&precompressed->error);
      source = zip_source_function(archive, precompressedSource, precompressed);
      // Without a source nothing will send ZIP_SOURCE_FREE, so the object is released by hand
      // here.
      if (!source) {
        zip_error_fini(&precompressed->error);
        delete precompressed;
      }
    } else if (e.replaced) {
      // libzip reads the content only during zip_close(), so the entry must keep its buffer until
      // then.
      source = zip_source_buffer(archive, e.content.constData(), static_cast<zip_uint64_t>(e.content.size()), 0);
    } else {
      if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(e.index), 0, &st) != 0)
        fail("cannot read part " + e.name);
      // Taking the compressed bytes as they are keeps the part byte for byte.
      source = zip_source_zip(archive, m_archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED, 0, -1);
    }
    if (!source)
      fail("cannot add part " + e.name);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // zip_file_add() takes the source over only on success. Freeing it here also deletes a
    // Precompressed behind it.
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add part " + e.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (e.replaced) {
      // For precompressed data the matching method is what keeps libzip from
      // compressing it again.
      if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0)
        fail("cannot compress part " + e.name);
    } else {
      // Keeping the method is what lets libzip copy the data without inflating it.
      if (zip_set_file_compression(archive, at, st.comp_method, 0) != 0)
        fail("cannot copy part " + e.name);
      if ((st.valid & ZIP_STAT_MTIME) && zip_file_set_mtime(archive, at, st.mtime, 0) != 0)
        fail("cannot copy part " + e.name);
    }
  }
  // The reading, compressing and writing happen here; the calls above only queued it. After a
  // failure the archive is still open, so fail() can discard it.
  if (zip_close(archive) != 0)
    fail("cannot write the package");

  if (zip_source_open(output) != 0)
    throw WorkbookError("cannot read back the package");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(output, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > static_cast<zip_uint64_t>(std::numeric_limits<int>::max() - 1)) {
    zip_source_close(output);
    throw WorkbookError("cannot read back the package");
  }
  QByteArray bytes(static_cast<int>(st.size), Qt::Uninitialized);
  const zip_int64_t got = zip_source_read(output, bytes.data(), st.size);
  zip_source_close(output);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    throw WorkbookError("cannot read back the package");
  return bytes;
}

// Call this only with the bytes of the latest toBytes(), with no write() or remove() in between,
// since entry i is taken to be archive member i.
void Package::adopt(QByteArray bytes)
{
  // The old buffer has to outlive openArchive(), which discards the archive that still reads from
  // it. Should opening fail, moving it back restores the pair.
  QByteArray previous = std::move(m_bytes);
  m_bytes = std::move(bytes);
  try {
    openArchive();
  } catch (...) {
    m_bytes = std::move(previous);
    throw;
  }
  // toBytes() wrote the entries in our order, so positions now match.
  for (size_t i = 0; i < m_entries.size(); ++i) {
    m_entries[i].index = static_cast<long long>(i);
    m_entries[i].replaced = false;
    m_entries[i].content.clear();
  }
}

} // namespace xlsx
