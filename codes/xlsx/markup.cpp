/*
 * Scans XML text held elsewhere, handing out tags as views and byte offsets into it, so that text
 * has to outlive them. Each next() resumes at m_position and leaves it just past the tag returned;
 * skipElement() repeats next() until its element closes. The raw attribute text of a tag goes to
 * findAttribute(), which needs no scanner. Broken markup ends in fail(), which throws with the
 * current position.
 */
#include "codes/xlsx/markup.h"

#include "codes/xlsx/error.h"

#include <cstring>
#include <string>
#include <vector>

namespace xlsx {

namespace {

bool isSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameEnd(char c)
{
  return isSpace(c) || c == '>' || c == '/';
}

} // namespace

void MarkupScanner::fail(const char *what) const
{
  throw WorkbookError(std::string("malformed XML: ") + what + " at byte " + std::to_string(m_position));
}

Tag MarkupScanner::next()
{
  const size_t size = m_text.size();
  const char *data = m_text.data();
  const void *lt = m_position < size ? std::memchr(data + m_position, '<', size - m_position) : nullptr;
  Tag tag;
  if (!lt) {
    // Staying at the end makes each further call return EndOfInput again.
    m_position = size;
    return tag;
  }
  size_t i = static_cast<size_t>(static_cast<const char *>(lt) - data);
  tag.begin = i;
  // Set before the checks below, so that an error names the byte of this '<' and not the end of
  // the tag before it.
  m_position = i;
  auto skipTo = [&](const char *terminator) {
    const size_t at = m_text.find(terminator, i);
    if (at == std::string_view::npos)
      fail("unterminated markup");
    tag.type = Tag::Type::Other;
    tag.end = at + std::strlen(terminator);
    m_position = tag.end;
    return tag;
  };
  const std::string_view rest = m_text.substr(i);
  if (rest.substr(0, 4) == "<!--")
    return skipTo("-->");
  if (rest.substr(0, 9) == "<![CDATA[")
    return skipTo("]]>");
  if (rest.substr(0, 2) == "<?")
    return skipTo("?>");
  if (rest.substr(0, 2) == "<!")
    fail("a document type declaration");

  ++i;
  const bool isEnd = i < size && data[i] == '/';
  if (isEnd)
    ++i;
  const size_t nameBegin = i;
  while (i < size && !isNameEnd(data[i]))
    ++i;
  if (i == nameBegin)
    fail("a tag without a name");
  tag.name = m_text.substr(nameBegin, i - nameBegin);
  const size_t attributesBegin = i;
  // Attribute values may hold '>' and '/', so quotes are followed.
  char quote = 0;
  for (; i < size; ++i) {
    const char c = data[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= size)
    fail("an unterminated tag");
  tag.end = i + 1;
  m_position = tag.end;
  // Text after the name in an end tag is dropped; attributes stays empty.
  if (isEnd) {
    tag.type = Tag::Type::End;
  } else if (data[i - 1] == '/' && i - 1 >= attributesBegin) {
    tag.type = Tag::Type::Empty;
    tag.attributes = m_text.substr(attributesBegin, i - 1 - attributesBegin);
  } else {
    tag.type = Tag::Type::Start;
    tag.attributes = m_text.substr(attributesBegin, i - attributesBegin);
  }
  return tag;
}

// Call it while the scanner stands just past `start`, since it reads on from there. Names are
// stacked, not just counted, so that "<a><b></a>" fails at "</a>".
Tag MarkupScanner::skipElement(const Tag &start)
{
  std::vector<std::string_view> open{start.name};
  for (;;) {
    const Tag tag = next();
    switch (tag.type) {
    case Tag::Type::EndOfInput:
      fail("an element that is never closed");
    case Tag::Type::Start:
      open.push_back(tag.name);
      break;
    case Tag::Type::End:
      if (tag.name != open.back())
        fail("an end tag that does not match its start tag");
      open.pop_back();
      if (open.empty())
        return tag;
      break;
    default:
      break;
    }
  }
}

// Steps over whole quoted values, so a name inside another value never matches: seeking s in
// `r="s=1" s="2"` gives 2. The value keeps its entities undecoded, and is left untouched when the
// result is false, which an unquoted value met on the way also causes.
bool findAttribute(std::string_view attributes, std::string_view name, std::string_view &value)
{
  size_t i = 0;
  const size_t size = attributes.size();
  while (i < size) {
    while (i < size && isSpace(attributes[i]))
      ++i;
    const size_t nameBegin = i;
    while (i < size && attributes[i] != '=' && !isSpace(attributes[i]))
      ++i;
    const std::string_view attributeName = attributes.substr(nameBegin, i - nameBegin);
    while (i < size && (isSpace(attributes[i]) || attributes[i] == '='))
      ++i;
    if (i >= size)
      return false;
    const char quote = attributes[i];
    if (quote != '"' && quote != '\'')
      return false;
    const size_t valueBegin = ++i;
    while (i < size && attributes[i] != quote)
      ++i;
    if (attributeName == name) {
      value = attributes.substr(valueBegin, i - valueBegin);
      return true;
    }
    ++i;
  }
  return false;
}

} // namespace xlsx
