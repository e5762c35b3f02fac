#pragma once
#include <stdexcept>
#include <string>

namespace xlsx {

// Any failure of the workbook layer; what() is a sentence fit for the
// diagnostic output (never a secret, only paths and reasons).
class WorkbookError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Another writer held the workbook's lock for longer than a save waits.
class WorkbookLockedError : public WorkbookError
{
public:
  WorkbookLockedError(const std::string &what, const std::string &holder)
      : WorkbookError(what)
      , m_holder(holder)
  {
  }
  // The holder's host name; empty when the lock names none.
  const std::string &holder() const { return m_holder; }

private:
  std::string m_holder;
};

} // namespace xlsx
