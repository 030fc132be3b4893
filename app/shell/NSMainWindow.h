#pragma once

// The main viewer window: the tab switcher, the image views, the thumbnail strip, the frame
// slider with its labels and the toolbar. Closing it closes the second window too.

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabBar;
class NSView3D;
class NSViewFrames;
class NSViewMPR;
class NSViewSeries;
class NSViewPane;

class NSMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit NSMainWindow(QWidget* parent = nullptr);

    void windowDidLoad();
    // The toolbar's button: brings the database and network window to the front.
    void onToolbarDatabaseWindow();
    bool isClosed = false;

    // Outlets.
    QTabBar* segmentedControl = nullptr;
    NSViewFrames* viewFrames = nullptr;
    NSViewSeries* viewSeries = nullptr;
    NSViewMPR* viewMPR = nullptr;
    NSView3D* view3D = nullptr;
    QScrollArea* viewThumbnail = nullptr;
    NSViewPane* viewPane = nullptr;
    QSlider* sliderFrame = nullptr;
    QLabel* textFieldSlider = nullptr;
    QPushButton* buttonActiveFrame = nullptr;
    QLabel* textFieldSeriesFrames = nullptr;
    QLabel* textFieldStudyFrames = nullptr;
    QCheckBox* buttonEnableLUT = nullptr;
    QComboBox* menuPalettes = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
