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

} // namespace xlsx
