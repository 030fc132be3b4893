/*
 * Lays out the main window and passes its events on to the application delegate. Tabs sit on top,
 * a splitter with the thumbnail pane and the stacked views in the middle, the frame controls
 * below, and a toolbar holds the database button and the palette list. The database button,
 * closing and dropped files all go through AppDelegate::shared(), which is checked for null each
 * time. The isClosed flag, cleared when construction ends, makes the closing work run once.
 */
#include "NSMainWindow.h"

#include "MainToolbar.h"

#include "AppDelegate.h"
#include "views/NSView3D.h"
#include "views/NSViewFrames.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"
#include "views/NSViewPane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

NSMainWindow::NSMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle("Vistrel");
    setWindowIcon(QIcon(":/vistrel.png"));
    setAcceptDrops(true);
    resize(1200, 860);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    segmentedControl = new QTabBar(central);
    segmentedControl->addTab("Series");
    segmentedControl->addTab("Frames");
    segmentedControl->addTab("MPR");
    outer->addWidget(segmentedControl);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    viewThumbnail = new QScrollArea(splitter);
    viewThumbnail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewThumbnail->setFixedWidth(182);
    // Created without a parent because setWidget() takes ownership. With widgetResizable off the
    // pane keeps the size it is given, and its 160 pixels fit the fixed width of 182 with 22 to
    // spare.
    viewPane = new NSViewPane;
    viewPane->resize(160, 400);
    viewThumbnail->setWidget(viewPane);
    viewThumbnail->setWidgetResizable(false);

    auto* views = new QWidget(splitter);
    auto* grid = new QGridLayout(views);
    grid->setContentsMargins(0, 0, 0, 0);
    viewFrames = new NSViewFrames(views);
    viewSeries = new NSViewSeries(views);
    viewMPR = new NSViewMPR(views);
    view3D = new NSView3D(views);
    // All four views share cell (0, 0), so they overlap, and what the user sees depends on which
    // are shown and on their stacking order.
    for (QWidget* view : {static_cast<QWidget*>(viewFrames), static_cast<QWidget*>(viewSeries),
                          static_cast<QWidget*>(viewMPR), static_cast<QWidget*>(view3D)})
        grid->addWidget(view, 0, 0);
    view3D->hide();
    // The order fixes the splitter indexes: thumbnails 0, views 1. The stretch factor below names
    // index 1, so the views take the extra width.
    splitter->addWidget(viewThumbnail);
    splitter->addWidget(views);
    splitter->setStretchFactor(1, 1);
    outer->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    textFieldSlider = new QLabel("Frame:", central);
    sliderFrame = new QSlider(Qt::Horizontal, central);
    buttonActiveFrame = new QPushButton("Active Frame:", central);
    textFieldSeriesFrames = new QLabel("Series Frames:", central);
    textFieldStudyFrames = new QLabel("Study Frames:", central);
    buttonEnableLUT = new QCheckBox("VOI LUT", central);
    bottom->addWidget(textFieldSlider);
    bottom->addWidget(sliderFrame, 1);
    bottom->addWidget(buttonActiveFrame);
    bottom->addWidget(textFieldSeriesFrames);
    bottom->addWidget(textFieldStudyFrames);
    bottom->addWidget(buttonEnableLUT);
    outer->addLayout(bottom);
    setCentralWidget(central);

    // The toolbar holds the database window's button and the palette pop-up.
    QToolBar* toolbar = addToolBar("Toolbar");
    toolbar->setMovable(false);
    SetToolbarPicture(*toolbar->addAction("Database and Network", this, &NSMainWindow::onToolbarDatabaseWindow),
                      "Database and Network");
    toolbar->addSeparator();
    menuPalettes = new QComboBox(toolbar);
    const char* palettes[] = {"No Palette", "Hot Iron", "Rainbow", "Spectrum", "Flow",   "Hot Metal",
                              "Gold",       "Bone",     "Cool",    "Warm",     "Copper", "Ocean"};
    // Each entry's item data is 5150 plus its position, so "Hot Iron" carries 5151 and "Ocean"
    // 5161. Reordering the names changes their values, and the loop bound must match the array's
    // length.
    for (int i = 0; i < 12; ++i)
        menuPalettes->addItem(palettes[i], 5150 + i);
    toolbar->addWidget(new QLabel(" Palette: ", toolbar));
    toolbar->addWidget(menuPalettes);
    windowDidLoad();
}

void NSMainWindow::windowDidLoad()
{
    isClosed = false;
}

void NSMainWindow::onToolbarDatabaseWindow()
{
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->performAction("onMenuWindowDatabaseNetwork:");
}

void NSMainWindow::closeEvent(QCloseEvent* event)
{
    if (!isClosed)
    {
        // Set before the calls below, so that a further close event arriving during them skips
        // this block. The second window is closed before the delegate hears that this one is
        // closing. The flag stays set until windowDidLoad() clears it.
        isClosed = true;
        if (AppDelegate* pDelegate = AppDelegate::shared())
        {
            if (QWidget* pSecond = pDelegate->getSecondWindow())
                pSecond->close();
            pDelegate->windowWillClose();
        }
    }
    event->accept();
}

void NSMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry. Any URL passes here; dropEvent()
    // sorts out the local ones.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void NSMainWindow::dropEvent(QDropEvent* event)
{
    // URLs that are not local files are skipped, so a mixed drop opens just its files, and a drop
    // without any starts nothing.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty() && AppDelegate::shared() != nullptr)
    {
        AppDelegate::shared()->startOpeningPaths(paths);
        event->acceptProposedAction();
    }
}
