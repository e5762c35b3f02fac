#pragma once
#include <QByteArray>
#include <QString>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace xlsx {

// How every part is parsed: white-space-only text is kept (a <t> holding
// blanks is a value, and the spacing between elements is part of what we keep),
// and so are the declaration, comments and processing instructions, so that a
// part we rewrite keeps them.
constexpr unsigned int kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_comments |
                                       pugi::parse_pi;

// Parses one package part; throws WorkbookError naming the part and the
// position when it is not well-formed XML.
void parseXml(pugi::xml_document &document, const QByteArray &bytes, const std::string &partName);

// The part's bytes as UTF-8, without adding a declaration it did not have.
QByteArray serializeXml(const pugi::xml_document &document);

// Namespace URIs, transitional and strict spellings.
namespace ns {
constexpr const char *kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr const char *kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char *kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char *kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
} // namespace ns

// Matches the elements of one namespace whatever prefix a file binds to it
// ("x:row" and "row" are the same element when "x" is bound to the namespace).
class XmlNames
{
public:
  XmlNames() = default;
  // The prefix that `scope` (or its nearest ancestor declaring it) binds to one
  // of the given namespaces; a default namespace gives an empty prefix.
  // Throws WorkbookError when neither namespace is in scope.
  XmlNames(pugi::xml_node scope, const char *uri, const char *strictUri = nullptr);

  bool is(pugi::xml_node node, const char *localName) const
  {
    if (node.type() != pugi::node_element)
      return false;
    const char *name = node.name();
    return std::strncmp(name, m_prefix.data(), m_prefix.size()) == 0 && std::strcmp(name + m_prefix.size(), localName) == 0;
  }
  pugi::xml_node child(pugi::xml_node parent, const char *localName) const;
  std::string qualified(const char *localName) const { return m_prefix + localName; }
  const std::string &prefix() const { return m_prefix; }

private:
  std::string m_prefix; // "" or "x:"
};

// Every element child of `parent` in this namespace with the given local name.
template <typename F> void forEachChild(const XmlNames &names, pugi::xml_node parent, const char *localName, F &&f)
{
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
    if (names.is(n, localName))
      f(n);
}

// The value of an attribute named by its namespace, e.g. r:id.
pugi::xml_attribute namespacedAttribute(pugi::xml_node node, const char *uri, const char *strictUri, const char *localName);

// Text kept in a cell may hold "_xHHHH_" for a character XML cannot carry;
// "_x005F_" escapes an underscore that would otherwise start such a sequence.
// encodeEscapes() writes every C0 control but tab and line feed, and U+FFFE
// and U+FFFF, that way, so any UTF-8 text comes back from decodeEscapes().
std::string decodeEscapes(std::string_view text);
std::string encodeEscapes(std::string_view text);

// Whether XML 1.0 can carry the text as it is: no C0 controls other than tab,
// line feed and carriage return, no U+FFFE/U+FFFF, no lone surrogates.
bool isXmlText(const QString &text);
// Whether the text holds half of a surrogate pair, which no encoding keeps.
bool hasLoneSurrogate(const QString &text);

} // namespace xlsx
