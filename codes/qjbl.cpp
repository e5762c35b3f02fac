#include "codes/qjbl.h"

#include <atomic>

namespace qjbl {

namespace {
std::atomic<quintptr> hwnd{0};
static_assert(std::atomic<quintptr>::is_always_lock_free, "the handle must be one machine word");
} // namespace

void set_hwnd(quintptr value)
{
  hwnd.store(value);
}

quintptr get_hwnd()
{
  return hwnd.load();
}

} // namespace qjbl
