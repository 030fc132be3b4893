#pragma once

// The strip above a hex view that labels its sixteen hexadecimal and character columns, laid
// out as the view is so that the columns line up.

#include "ui/editors/NSHexView.h"

#include <QWidget>

class NSHexViewHeader : public QWidget
{
public:
    explicit NSHexViewHeader(QWidget* parent = nullptr);
    // Follows the view's horizontal scrolling.
    void setHexView(NSHexView* view);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NSHexViewLayout m_layout;
    NSHexView* m_pView = nullptr;
};
