/*
 * Turns package parts from bytes into pugixml trees and back, and does the namespace and text work
 * those trees need. pugixml compares names as plain strings, so namespaces are resolved here by
 * looking for xmlns declarations on an element and then on its ancestors. XmlNames does that once,
 * when it is built, and matches elements by the stored prefix; namespacedAttribute() does it anew
 * on each call. The escape functions work on UTF-8 bytes, the two QString checks on UTF-16 code
 * units.
 */
#include "codes/xlsx/xmlutil.h"

#include "codes/xlsx/error.h"

namespace xlsx {

void parseXml(pugi::xml_document &document, const QByteArray &bytes, const std::string &partName)
{
  // load_buffer() parses a copy of its own, so `bytes` may go away while the document lives on.
  const pugi::xml_parse_result result = document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kParseOptions,
                                                             pugi::encoding_auto);
  if (!result)
    throw WorkbookError("part " + partName + " is not well-formed XML (" + result.description() + " at byte " +
                        std::to_string(result.offset) + ")");
  if (!document.document_element())
    throw WorkbookError("part " + partName + " has no root element");
}

namespace {
class ByteArrayWriter : public pugi::xml_writer
{
public:
  QByteArray bytes;
  // pugixml hands over the output in chunks, so each call must append rather than assign.
  void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), static_cast<int>(size)); }
};
} // namespace

QByteArray serializeXml(const pugi::xml_document &document)
{
  ByteArrayWriter writer;
  // The white space between elements was kept as nodes by kParseOptions, so raw output reproduces
  // it, where indenting would add more. A declaration that was parsed is a node too and is still
  // written; the flag only stops save() from making one up.
  document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // `bytes` is a member of a local, which a plain return would copy.
  return std::move(writer.bytes);
}

// Writes `prefix` only on success: "" for xmlns="uri", "x:" with its colon for xmlns:x="uri". A
// name that merely begins with those five letters, such as "xmlnsfoo", matches neither case and is
// passed over.
static bool bindsPrefix(pugi::xml_node node, const char *uri, std::string &prefix)
{
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const char *name = a.name();
    if (std::strncmp(name, "xmlns", 5) != 0 || std::strcmp(a.value(), uri) != 0)
      continue;
    if (name[5] == '\0') {
      prefix.clear();
      return true;
    }
    if (name[5] == ':') {
      prefix = std::string(name + 6) + ":";
      return true;
    }
  }
  return false;
}

static bool findPrefix(pugi::xml_node scope, const char *uri, std::string &prefix)
{
  // The walk ends at the document node, which is no element; a null `scope` finds nothing.
  for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent())
    if (bindsPrefix(n, uri, prefix))
      return true;
  return false;
}

XmlNames::XmlNames(pugi::xml_node scope, const char *uri, const char *strictUri)
{
  // The first URI is looked for on the whole ancestor chain before the strict one is tried at all.
  if (findPrefix(scope, uri, m_prefix))
    return;
  if (strictUri && findPrefix(scope, strictUri, m_prefix))
    return;
  throw WorkbookError(std::string("element <") + scope.name() + "> is not in the namespace " + uri);
}

// Looks at direct children only and gives a null node when none matches, which callers can test as
// false.
pugi::xml_node XmlNames::child(pugi::xml_node parent, const char *localName) const
{
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
    if (is(n, localName))
      return n;
  return {};
}

// With xmlns:r bound to `uri` and the local name "id", this looks up "r:id". An empty attribute
// comes back both when the namespace is not bound and when the node lacks the attribute.
pugi::xml_attribute namespacedAttribute(pugi::xml_node node, const char *uri, const char *strictUri, const char *localName)
{
  std::string prefix;
  if (!findPrefix(node, uri, prefix) && !(strictUri && findPrefix(node, strictUri, prefix)))
    return {};
  if (prefix.empty()) // attributes without a prefix are never in a namespace
    return {};
  return node.attribute((prefix + localName).c_str());
}

static int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The code unit of an "_xHHHH_" sequence at text[i], or -1.
static int escapeAt(std::string_view text, size_t i)
{
  // The length test comes first, so the fixed offsets below stay inside the text, even for an `i`
  // at its end.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
    return -1;
  int value = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(text[k]);
    if (h < 0)
      return -1;
    // "_x0041_" goes 0, 0, 4, 65, the code of "A"; four digits cannot exceed 0xFFFF.
    value = value * 16 + h;
  }
  return value;
}

// Expects a code point that is no surrogate and at most 0x10FFFF; decodeEscapes() sees to both.
// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
static void appendUtf8(std::string &out, unsigned int cp)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decodeEscapes(std::string_view text)
{
  if (text.find("_x") == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int unit = escapeAt(text, i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    // Stepping over the whole sequence means its closing underscore cannot open another:
    // "_x005F_x0041_" gives "_" and then the plain text "x0041_".
    i += 7;
    // A surrogate pair arrives as two sequences.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = escapeAt(text, i);
      // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without a low half
      // `i` stays put, so whatever follows is decoded on its own and only the high half becomes
      // U+FFFD.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 7;
        appendUtf8(out, 0x10000u + ((static_cast<unsigned>(unit) - 0xD800u) << 10) + (static_cast<unsigned>(low) - 0xDC00u));
        continue;
      }
      unit = 0xFFFD;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    appendUtf8(out, static_cast<unsigned>(unit));
  }
  return out;
}

std::string encodeEscapes(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the underscore is replaced and the loop goes on at the "x", so "_x0041_" becomes
    // "_x005F_x0041_".
    if (escapeAt(text, i) >= 0) {
      out += "_x005F_"; // keeps a literal "_xHHHH_" from being read as an escape
      continue;
    }
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for controls
    // below.
    const auto byte = static_cast<unsigned char>(text[i]);
    // XML 1.0 cannot carry the other C0 controls at all, and its parsers turn
    // a bare carriage return into a line feed.
    if (byte < 0x20 && byte != '\t' && byte != '\n') {
      static const char kHex[] = "0123456789ABCDEF";
      out += "_x00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += '_';
      continue;
    }
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
    if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
      // Two here and one from the loop step over all three bytes.
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool hasLoneSurrogate(const QString &text)
{
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    // The low half is skipped together with its high half; met alone, it would count as lone.
    if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
      ++i;
    else if (c.isSurrogate())
      return true;
  }
  return false;
}

// A carriage return passes here, although encodeEscapes() writes it as an escape.
bool isXmlText(const QString &text)
{
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const ushort u = text.at(i).unicode();
    if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
      return false;
    if (u == 0xFFFE || u == 0xFFFF)
      return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n || text.at(i + 1).unicode() < 0xDC00 || text.at(i + 1).unicode() > 0xDFFF)
        return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

} // namespace xlsx
