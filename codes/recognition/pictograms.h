#pragma once
#include <QImage>

// Chat programs draw emoji in names as colour pictures, which a text reader
// takes for characters (🌸 as 拳) or lets swallow the character beside them.
// Returns the capture with each colourful blob of about a character's size
// painted over in the background's colour, where the name's text itself is
// grey, black, or light on a dark theme. A name drawn in colour by the
// program (a member's red name) is left as it is: when colour makes up most
// of the ink, nothing is painted over.
QImage withoutPictograms(const QImage &capture);
