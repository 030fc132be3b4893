#pragma once

// The 3D view: a surface that only clears itself; no command shows it yet.

#include <QWidget>

class NSView3D : public QWidget
{
    Q_OBJECT
public:
    explicit NSView3D(QWidget* parent = nullptr);

    void viewWillChangeFullScreen() {}
    void viewDidChangeFullScreen() {}
    void onSeriesChanged(bool) {}
    // The size the surface is drawn at: the view's own.
    QSize drawableSize() const { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
