#pragma once
// Keeping the screen awake on a Wayland compositor that offers neither the
// desktop's screen saver service nor its portal: the compositor's own idle
// inhibition (the idle-inhibit protocol), which holds while the window's
// surface is visible.

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <memory>

#include "desktop/screen_awake.h"

class QWidget;

namespace vimbra {

// What the compositor is asked; tests fake it.
class SurfaceInhibitor {
public:
    virtual ~SurfaceInhibitor() = default;
    // The window's surface now; null while it has none (not shown yet).
    virtual void* surface() = 0;
    // Keeps the compositor from counting the session idle while `surface`
    // is visible, instead of any earlier inhibitor; false when it offers no
    // idle inhibition.
    virtual bool inhibit(void* surface) = 0;
    // Lets go of the inhibitor, if any.
    virtual void release() = 0;
};

// The inhibition as a way to keep the screen awake. An inhibitor belongs to
// one surface, and Qt makes the window a new one each time it is shown
// again (a compositor may also have it remade, as some do for full
// screen): while held, the inhibitor is made again on the new surface as
// soon as the window is exposed on it.
class IdleInhibitWay final : public QObject, public AwakeWay {
public:
    // `window` must outlive this way.
    IdleInhibitWay(QWidget& window, std::unique_ptr<SurfaceInhibitor> inhibitor);
    ~IdleInhibitWay() override;

    bool take() override;
    void let_go() override;
    std::string name() const override { return "the Wayland compositor's idle inhibition"; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    std::unique_ptr<SurfaceInhibitor> m_inhibitor;
    QPointer<QWindow> m_watched;
    void* m_surface = nullptr;  // the surface inhibited; null when not held
};

// The inhibitor on Qt's own Wayland connection for `window`'s surface.
// Needs the application to run on Qt's Wayland platform.
std::unique_ptr<SurfaceInhibitor> wayland_surface_inhibitor(QWidget& window);

}  // namespace vimbra
