#include "window/picture_scaler.h"

#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

namespace vimbra {

// Shared with the workers, which may finish after the scaler is gone.
struct PictureScaler::Mailbox {
    std::mutex mutex;
    QObject* receiver = nullptr;  // null once the scaler is gone
    Done done;
    std::uint64_t latest = 0;  // the scale wanted
};

PictureScaler::PictureScaler(QObject* receiver, Done done) : m_box(std::make_shared<Mailbox>()) {
    m_box->receiver = receiver;
    m_box->done = std::move(done);
}

PictureScaler::~PictureScaler() {
    std::lock_guard lock(m_box->mutex);
    m_box->receiver = nullptr;
}

void PictureScaler::cancel() {
    m_key = 0;
    m_size = QSize();
    std::lock_guard lock(m_box->mutex);
    ++m_box->latest;
}

void PictureScaler::request(const QImage& picture, QSize size) {
    if (picture.cacheKey() == m_key && size == m_size) return;
    m_key = picture.cacheKey();
    m_size = size;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(m_box->mutex);
        serial = ++m_box->latest;
    }
    auto scale = [box = m_box, picture, size, serial] {
        {
            // Replaced while it waited for a worker, or the scaler is gone:
            // the pool's queue, which the application's end runs through,
            // holds no scale that nobody will see.
            std::lock_guard lock(box->mutex);
            if (box->receiver == nullptr || box->latest != serial) return;
        }
        // Qt's smooth scaling averages the source area when it shrinks.
        QImage scaled = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::lock_guard lock(box->mutex);
        if (box->receiver == nullptr || box->latest != serial) return;
        QMetaObject::invokeMethod(
            box->receiver,
            [box, serial, from = picture.cacheKey(), scaled = std::move(scaled)] {
                // On the receiver's thread, which alone destroys the scaler.
                if (box->receiver != nullptr && box->latest == serial) box->done(scaled, from);
            },
            Qt::QueuedConnection);
    };
    try {
        // The global pool's workers are waited for as the application ends.
        QThreadPool::globalInstance()->start(scale);
    } catch (...) {
        // No worker to be had: a lost speed-up.
        m_box->done(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), picture.cacheKey());
    }
}

}  // namespace vimbra
