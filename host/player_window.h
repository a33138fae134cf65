#pragma once
// The player's window frmVimbra and its picture element Image1 as Qt widgets.

#include <QImage>
#include <QWidget>
#include <functional>

namespace vimbra {

// Image1: draws its picture at natural size while the stretch flag is off,
// and scaled to its own size while it is on. The scaled copy is made once
// per change of picture, size or flag, never on every paint.
class PictureElement : public QWidget {
public:
    explicit PictureElement(QWidget* parent);

    bool stretch() const { return m_stretch; }
    void set_stretch(bool stretch);
    // Replaces the picture; with the stretch flag off the element takes its
    // natural size. The pixels may be fewer than the natural size when the
    // picture is known to be shown smaller.
    void set_picture(QImage picture, QSize natural);
    const QImage& picture() const { return m_picture; }
    QSize natural_size() const { return m_natural; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QSize m_natural;
    QImage m_scaled;  // m_picture at the size it was last shown at
    bool m_stretch = false;
};

// frmVimbra: a black client area holding Image1.
class FormWindow : public QWidget {
public:
    FormWindow();

    PictureElement& image() { return m_image; }
    const PictureElement& image() const { return m_image; }
    // Called when the user closes the window; the close itself goes ahead.
    void set_close_handler(std::function<void()> handler) { m_on_close = std::move(handler); }
    // Called after the window has been painted.
    void set_paint_handler(std::function<void()> handler) { m_on_painted = std::move(handler); }
    // Called when the window's state or client size changes.
    void set_reshape_handler(std::function<void()> handler) { m_on_reshape = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureElement m_image;
    std::function<void()> m_on_close;
    std::function<void()> m_on_reshape;
    std::function<void()> m_on_painted;
};

}  // namespace vimbra
