/*
 * Keeps a plain-text label over the player window showing where the show stands and what is left
 * of the hold, read through the `where` callback. toggle() starts or stops a quarter-second timer
 * and calls refresh() at once; refresh() joins the two texts, resizes and re-places the label only
 * when its text changed, and hides it while the mark is off, the screen is blanked or both texts
 * are empty. An event filter on the window re-places it on each resize.
 */
#include "window/position_mark.h"

#include <QEvent>

#include "window/player_window.h"

namespace vimbra {
namespace {

constexpr int mark_margin = 12;  // logical pixels, as the pause mark's
constexpr int refresh_ms = 250;  // the countdown shows whole seconds

}  // namespace

PositionMark::PositionMark(PlayerWindow& window, std::function<Whereabouts()> where)
    : QLabel(&window), m_window(window), m_where(std::move(where)) {
    // Clicks fall through to the window beneath, so a click on the mark still steps the show.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 160); color: white; border-radius: 6px; "
                       "padding: 4px 8px; font-size: 14px; }"));
    hide();
    m_timer.setInterval(refresh_ms);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
    window.installEventFilter(this);
}

void PositionMark::toggle() {
    m_on = !m_on;
    if (m_on) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
    refresh();
}

void PositionMark::refresh() {
    bool shown = m_on && m_window.blank() == Blank::none;
    if (shown) {
        Whereabouts where = m_where();
        QString text = QString::fromStdString(position_text(where));
        QString hold = QString::fromStdString(hold_text(where));
        // The middle dot goes in only when both texts are non-empty, e.g. "3 / 12" and "0:05 left"
        // become "3 / 12 · 0:05 left".
        if (!hold.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral(" \u00b7 ")) + hold;
        shown = !text.isEmpty();
        // Resizing and moving only on a change keeps the four refreshes a second from redoing
        // layout for the same text.
        if (text != this->text()) {
            setText(text);
            adjustSize();
            place();
        }
    }
    if (shown != isVisible()) setVisible(shown);
    // Kept above its sibling widgets on every refresh while shown, so they do not cover it.
    if (shown) raise();
}

bool PositionMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

// Depends on the label's current height, so it must run after adjustSize(); the margin is kept
// from the left and bottom edges.
void PositionMark::place() { move(mark_margin, m_window.height() - height() - mark_margin); }

}  // namespace vimbra
