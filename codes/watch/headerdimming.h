#pragma once
#include <QImage>
#include <QtGlobal>

// Whether a chat window's header is dimmed: the program darkens its window
// behind a dialog or a menu of its own, and a name under such a layer is no
// one's to show. A layer of black darkens the name and its background alike,
// so the name stands less far from its background than it did in the same
// window, and neither grew lighter; a switch between light and dark themes
// makes one of them lighter, and a new window starts anew. Watcher thread.
class HeaderDimming
{
public:
  // The name's crop of `window`'s header, as captured now.
  bool dimmed(quintptr window, const QImage &crop);
  // Another window was in front: the next header starts a new measure (a
  // window system may give a new window the handle of one that closed).
  void forget() { m_known = false; }

  // A header whose name stands less than this share as far from its
  // background as the clear one did is dimmed.
  static constexpr double kDimmedShare = 0.75;

  // The greys of a crop: its background (the median) and its ink (the
  // farthest tenth of the pixels that are ink).
  struct Tones
  {
    int background = 0;
    int ink = 0;
    int contrast() const { return qAbs(ink - background); }
  };
  static bool tonesOf(const QImage &crop, Tones *tones);

private:
  quintptr m_window = 0;
  bool m_known = false;
  Tones m_clear; // the clearest header of m_window seen yet
};
