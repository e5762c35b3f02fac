#include "codes/panel/phraseplacement.h"

#include <algorithm>

PhrasePlacement placePhraseColumn(const QRect &available, const QRect &panel, int wanted, int gap)
{
  // QRect's right() is its last pixel: the room starts just past the panel's
  // and ends with the area's.
  const int room = (available.x() + available.width()) - (panel.x() + panel.width()) - gap;
  const int width = std::min(wanted, room);
  if (width > 0 && width >= std::min(wanted, panel.width()))
    return {PhrasePlace::Beside, width};
  return {PhrasePlace::InPlace, 0};
}
