/*
 * Builds a separate window for the presenter from a Source of callbacks that read the show. The
 * constructor lays out the two picture halves, a row of facts and the notes, then refreshes every
 * 200 ms. refresh() updates the texts, rereads the notes only when the picture number changes, and
 * asks each half's PictureScaler for a new copy only when that half's image or label size changed.
 * take_scaled() accepts a result only if its key still matches the half's latest request. The free
 * functions choose screens, place the view on them and wire a Source to a QtHost.
 */
#include "window/presenter_view.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>
#include <QWindow>

#include "engine/open_file.h"
#include "window/qt_host.h"

namespace vimbra {
namespace {

constexpr int refresh_ms = 200;  // the countdown and the clock show whole seconds

QString joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

}  // namespace

// Each scaler's callback carries its own half index, so take_scaled() knows which label and key
// the result belongs to.
PresenterView::PresenterView(Source source)
    : m_source(std::move(source)),
      m_scalers{{this, [this](QImage scaled, qint64 from) { take_scaled(0, from, std::move(scaled)); }},
                {this, [this](QImage scaled, qint64 from) { take_scaled(1, from, std::move(scaled)); }}} {
    setWindowTitle(QStringLiteral("Vimbra presenter view"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 20px; }"));

    auto* pictures = new QHBoxLayout;
    const QString names[] = {QStringLiteral("on show"), QStringLiteral("next")};
    for (int half = 0; half < 2; ++half) {
        QLabel& picture = m_pictures[half];
        picture.setAlignment(Qt::AlignCenter);
        // Its size comes from the layout, never from the picture it shows.
        picture.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        picture.setMinimumSize(64, 48);
        picture.setAccessibleName(names[half]);
        pictures->addWidget(&picture, 1);
    }
    auto* facts = new QHBoxLayout;
    for (QLabel* label : {&m_position, &m_time, &m_elapsed, &m_clock, &m_next_name}) {
        label->setTextFormat(Qt::PlainText);
        facts->addWidget(label, 1);
    }
    m_notes.setTextFormat(Qt::PlainText);
    m_notes.setWordWrap(true);
    m_notes.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes.setStyleSheet(QStringLiteral("QLabel { font-size: 26px; }"));
    // The layout is given to this widget; the pictures take three parts of the height to the
    // notes' two, and the facts row takes what it needs.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictures, 3);
    layout->addLayout(facts);
    layout->addWidget(&m_notes, 2);
    resize(1024, 640);

    // The elapsed time counts from the view's construction.
    m_since_start.start();
    m_timer.setInterval(refresh_ms);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
    m_timer.start();
    // Run once here so the labels are filled before the timer's first tick.
    refresh();
}

void PresenterView::refresh() {
    Whereabouts where = m_source.where();
    m_position.setText(QString::fromStdString(vimbra::position_text(where)));
    m_time.setText(QString::fromStdString(hold_text(where)));
    m_elapsed.setText(QStringLiteral("since the start ") +
                      QString::fromStdString(duration_text(m_since_start.elapsed())));
    m_clock.setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));

    // Read when the picture changes, a few lines of the script, and again
    // until the script has been gone through.
    if (where.picture != m_notes_of) {
        std::optional<PictureNotes> notes = m_source.notes(where.picture);
        // m_notes_of advances only when notes came back, or for a number of 0 or below. A positive
        // picture whose notes are not read yet is therefore asked for again on each tick, e.g.
        // picture 5 returning nothing keeps m_notes_of at its old value.
        if (notes || where.picture <= 0) m_notes_of = where.picture;
        // Without notes the next name is unknown, so the next half is cleared below.
        m_next = notes ? notes->next : std::string();
        m_notes.setText(notes ? joined(notes->lines) : QString());
        m_next_name.setText(!notes           ? QString()
                            : m_next.empty() ? QStringLiteral("next: none, the last picture")
                                             : QStringLiteral("next: ") + QString::fromStdString(m_next));
    }

    // The next picture is found only by the name from the notes, and is null until it has been
    // decoded ahead.
    QImage images[2] = {m_source.on_show(), m_next.empty() ? QImage() : m_source.decoded_ahead(m_next)};
    for (int half = 0; half < 2; ++half) {
        QSize within = m_pictures[half].size();
        qint64 key = images[half].isNull() ? 0 : images[half].cacheKey();
        // An unchanged image at an unchanged label size is skipped, so the scaler is not asked
        // again on every tick.
        if (key == m_keys[half] && within == m_within[half]) continue;
        m_keys[half] = key;
        m_within[half] = within;
        if (key == 0) {
            m_shown[half] = QImage();
            m_pictures[half].clear();
            // A pending scale for this half is dropped; its result would fail the key check in
            // take_scaled() anyway.
            m_scalers[half].cancel();
        } else {
            // The target fits inside the label with the aspect ratio kept, e.g. 4000 x 3000 into
            // 500 x 300 gives 400 x 300.
            m_scalers[half].request(images[half], images[half].size().scaled(within, Qt::KeepAspectRatio));
        }
    }
}

void PresenterView::take_scaled(int half, qint64 from, QImage scaled) {
    if (from != m_keys[half]) return;  // a picture since replaced, or cleared
    m_shown[half] = scaled;
    m_pictures[half].setPixmap(QPixmap::fromImage(std::move(scaled)));
}

void PresenterView::keyPressEvent(QKeyEvent* event) {
    // A key held down gives one command, as in the show's window.
    if (event->isAutoRepeat()) return;
    // Forwarded only when the source supplies a key handler.
    if (m_source.key) m_source.key(event->key(), event->modifiers());
}

void PresenterView::mouseDoubleClickEvent(QMouseEvent*) {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

PresenterPlaces presenter_places(QScreen* named) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // With fewer than two screens, both go on the named screen or the primary one, as windows.
    if (screens.size() < 2) {
        QScreen* one = named != nullptr ? named : primary;
        return {one, one, false};
    }
    // The view prefers the primary screen, the laptop's as a projector is
    // added beside it; the show takes the one named, or another.
    QScreen* show = named;
    // Example: primary A, second B. With nothing named, the view is A and the loop gives the show
    // B. With A named, the view starts null and the loop gives it B.
    QScreen* view = named != primary ? primary : nullptr;
    for (QScreen* screen : screens) {
        if (view == nullptr && screen != show) view = screen;
        if (show == nullptr && screen != view) show = screen;
    }
    return {show, view, true};
}

void show_presenter_view(PresenterView& view, const PresenterPlaces& places) {
    if (places.view == nullptr) {
        view.show();
        return;
    }
    // Creating the native window first makes windowHandle() non-null, so the screen can be set
    // before showing.
    view.winId();  // its native window, to be given its screen before it shows
    view.windowHandle()->setScreen(places.view);
    QRect area = places.view->availableGeometry();
    if (places.full_screen) {
        // The geometry is set to the chosen screen's area before going full screen, so the window
        // goes full screen on that screen.
        view.setGeometry(area);
        view.showFullScreen();
    } else {
        // As a window it keeps its size, but never larger than the screen's available area.
        view.resize(view.size().boundedTo(area.size()));
        view.show();
    }
}

PresenterView::Source presenter_source(QtHost& host, SpeakerNotes& notes) {
    // The lambdas capture `host` by reference, so the host must outlive the view just as `notes`
    // must.
    return {
        [&host] { return host.whereabouts(); },
        [&host] {
            const PictureElement& element = host.window().picture_element();
            // A part's rest is still being written into its pixels.
            return element.part().isValid() ? QImage() : element.picture();
        },
        [&notes](long number) { return number > 0 ? notes.of(number) : std::nullopt; },
        [&host](const std::string& name) {
            const DecodeAhead* ahead = host.decode_ahead();
            // Null when there is no decode-ahead; otherwise the name is resolved against the
            // script's folder before the lookup.
            return ahead ? ahead->decoded_ahead(media_path(name, host.script_folder())) : QImage();
        },
        [&host](int key, Qt::KeyboardModifiers modifiers) { host.key_pressed(key, modifiers); },
    };
}

}  // namespace vimbra
