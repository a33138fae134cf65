#pragma once
// A picture scaled smoothly to the size it is shown at, off the window's
// thread: a scale of a screen-sized picture takes longer than a frame.

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>

namespace vimbra {

class PictureScaler {
public:
    // `done` hears of each scaled picture, with the QImage::cacheKey() of
    // the picture it was scaled from, on `receiver`'s thread, through its
    // event loop; nothing once the scaler is destroyed.
    using Done = std::function<void(QImage scaled, qint64 from)>;
    PictureScaler(QObject* receiver, Done done);
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Scales `picture` to `size` on a worker, unless that scale is asked
    // for already; it replaces any other in hand, whose result is thrown
    // away. When no worker can be had, scales here instead.
    void request(const QImage& picture, QSize size);
    // Throws away the scale in hand, and forgets what was asked for: the
    // same picture asked for again is scaled again.
    void cancel();

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> m_box;
    qint64 m_key = 0;  // the picture asked for last
    QSize m_size;      // and its size
};

}  // namespace vimbra
