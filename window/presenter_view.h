#pragma once
// The presenter view: a window of its own beside the show, for the person
// giving the talk. It shows the picture on show and the next one, where the
// show stands, what is left of the hold, the time since the show started,
// the clock and the notes the script holds for the picture. It only reads
// the show: its keys go to the show's own handler, and its pictures are
// scaled on workers so that the show never waits for it, nor its end.

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "engine/speaker_notes.h"
#include "engine/whereabouts.h"
#include "window/picture_scaler.h"

class QScreen;

namespace vimbra {

class QtHost;

class PresenterView : public QWidget {
public:
    // What the view reads of the show, each asked on the window's thread.
    struct Source {
        std::function<Whereabouts()> where;
        // The pixels on show; null before the first picture, or while only
        // part of it is decoded.
        std::function<QImage()> on_show;
        // The notes of picture line `number`; nothing when there are none to read.
        std::function<std::optional<PictureNotes>(long number)> notes;
        // The picture named `name` on its line as decoded ahead; null when
        // it is not decoded yet.
        std::function<QImage(const std::string& name)> decoded_ahead;
        // Takes the view's keys as the show's window takes its own.
        std::function<void(int key, Qt::KeyboardModifiers modifiers)> key;
    };

    explicit PresenterView(Source source);
    PresenterView(const PresenterView&) = delete;
    PresenterView& operator=(const PresenterView&) = delete;

    // Reads the show again; it does so on its own a few times a second.
    void refresh();

    // What it shows, for the tests and for assistive technology.
    QString position_text() const { return m_position.text(); }
    QString time_text() const { return m_time.text(); }
    QString notes_text() const { return m_notes.text(); }
    QString next_text() const { return m_next_name.text(); }
    // The two pictures as scaled for their halves; null until scaled.
    QImage on_show_shown() const { return m_shown[0]; }
    QImage next_shown() const { return m_shown[1]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A double click takes the view out of full screen, or back into it, so
    // that it can be moved to another screen.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void take_scaled(int half, qint64 from, QImage scaled);

    Source m_source;
    QLabel m_pictures[2];
    QLabel m_next_name;
    QLabel m_position, m_time, m_elapsed, m_clock;
    QLabel m_notes;
    QTimer m_timer;
    QElapsedTimer m_since_start;
    long m_notes_of = -1;       // the picture number m_notes was read for
    std::string m_next;         // the name on the next picture line; empty for none or unknown
    qint64 m_keys[2] = {0, 0};  // the pictures each half was asked to show, by cacheKey()
    QSize m_within[2];
    QImage m_shown[2];
    // One per half: only the latest picture asked of each counts.
    PictureScaler m_scalers[2];
};

// Where the show and the presenter view go: with two screens or more, the
// show on `named` (or, without it, on a screen other than the view's) and
// the view on another, both full screen; with one, both on it as windows.
struct PresenterPlaces {
    QScreen* show = nullptr;
    QScreen* view = nullptr;
    bool full_screen = false;
};
PresenterPlaces presenter_places(QScreen* named);

// Shows `view` where `places` says.
void show_presenter_view(PresenterView& view, const PresenterPlaces& places);

// The source that reads `host`'s show, with the notes of `notes`, which
// must outlive the view.
PresenterView::Source presenter_source(QtHost& host, SpeakerNotes& notes);

}  // namespace vimbra
