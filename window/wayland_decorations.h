#pragma once
// Window decorations on a Wayland session.

namespace vimbra {

// Lets the compositor draw the window's title bar and frame when it offers
// to (the xdg-decoration protocol: sway, KDE Plasma), before the first
// window is shown. Qt 6.4's Wayland plugin otherwise sets up EGL, and with
// it an OpenGL driver (tens of MiB and milliseconds), only to learn whether
// it could draw them itself, which the player, never painting with OpenGL,
// would not need. Where the compositor draws none (GNOME, weston), Qt draws
// them, as it must. Call only once the application runs on Wayland; a
// choice already made in QT_WAYLAND_DISABLE_WINDOWDECORATION is kept.
void prefer_compositor_decorations();

}  // namespace vimbra
