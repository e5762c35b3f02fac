#pragma once
#include <cstddef>
#include <string_view>

namespace xlsx {

// One piece of markup found by MarkupScanner.
struct Tag
{
  enum class Type { Start, End, Empty, Other, EndOfInput };
  Type type = Type::EndOfInput;
  std::string_view name;       // qualified name, for Start, End and Empty
  std::string_view attributes; // the raw text between the name and ">" or "/>"
  size_t begin = 0;            // byte span of the whole tag
  size_t end = 0;
};

// Walks the tags of an XML text without building a tree, so that the cells of a
// large sheet can be located by their byte spans and kept as they are. Text
// between tags is skipped; comments, processing instructions and CDATA come
// back as Other. It checks what it relies on (tags and quotes closed, no DTD);
// the parts it hands on are parsed properly by pugixml when they are read.
class MarkupScanner
{
public:
  MarkupScanner(std::string_view text, size_t position = 0)
      : m_text(text)
      , m_position(position)
  {
  }
  // The next tag; throws WorkbookError on markup it cannot follow.
  Tag next();
  // Skips past the end tag that matches `start` (which must be a Start tag),
  // checking that the elements in between are balanced; returns that end tag.
  Tag skipElement(const Tag &start);
  size_t position() const { return m_position; }

private:
  [[noreturn]] void fail(const char *what) const;
  std::string_view m_text;
  size_t m_position;
};

// The raw value of an attribute in a tag's attribute text; false when absent.
bool findAttribute(std::string_view attributes, std::string_view name, std::string_view &value);

} // namespace xlsx
