#pragma once

// Makes Qt draw the panel with its raster engine alone. On X11 Qt otherwise
// loads the system's OpenGL stack for its first window, although no widget
// of the panel draws with OpenGL; with software rendering (Xvfb, a virtual
// machine, a machine without a graphics driver) that is some 50 MB of
// resident memory and a good part of the start. A choice the user made with
// QT_XCB_GL_INTEGRATION stands. Called before the application object is
// made; elsewhere it changes nothing.
void drawWithoutOpenGl();
