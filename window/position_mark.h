#pragma once
// A small mark in the bottom left corner of the show's window: the position
// among the picture lines and what is left of the hold, for a presenter
// without a second screen to read them on.

#include <QLabel>
#include <QTimer>
#include <functional>

#include "engine/whereabouts.h"

namespace vimbra {

class PlayerWindow;

class PositionMark : public QLabel {
public:
    // Reads where the show stands from `where` while it shows.
    PositionMark(PlayerWindow& window, std::function<Whereabouts()> where);

    // On and off; it starts off.
    void toggle();
    bool on() const { return m_on; }
    // Reads the show again: at once after a step or a command, and on its
    // own every quarter second for the countdown. Hidden while the screen
    // is blanked, as the audience sees the blank alone.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    PlayerWindow& m_window;
    std::function<Whereabouts()> m_where;
    QTimer m_timer;
    bool m_on = false;
};

}  // namespace vimbra
