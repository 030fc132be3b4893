/*
 * Builds the toolbar's buttons from a fixed table and keeps their look in step with the program's
 * state. The constructor turns each row into a separator or a QAction that carries its tag,
 * identifier and picture path as dynamic properties, which later calls read back instead of the
 * table. A click runs the row's action through the delegate and then validates the whole toolbar,
 * since one command can affect other buttons. Validation takes one state snapshot, asks the rules
 * about each button, and only then applies the results.
 */
#include "MainToolbar.h"

#include "AppDelegate.h"
#include "commands/CommandValidation.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QToolBar>

#include <cctype>

namespace
{
struct ToolbarItemSpec
{
    // Also the lookup key of itemWithIdentifier() and the value compared with the rules' selected
    // identifier, so a new wording changes more than the caption.
    const char* identifier; // also the button's text
    int tag;
    const char* action;
    bool checkable;                // a tool or a switch: shown pressed while current or on
    const char* picture = nullptr; // a switch's picture while off; others: from the identifier
};

// "-" separates groups.
const std::vector<ToolbarItemSpec>& ItemTable()
{
    // Row order is button order. Tag 0 makes a separator, so a real button needs a nonzero tag;
    // validate() treats checkable rows tagged 9000 or more as tools.
    static const std::vector<ToolbarItemSpec> table = {
        {"Open File", 1012, "onMenuFileOpenFile:", false},
        {"Open Folder", 1011, "onMenuFileOpenFolder:", false},
        {"Close", 1020, "onMenuFileClose:", false},
        {"-", 0, "", false},
        {"Pan Hand", 9010, "onMenuToolsPanHand:", true},
        {"Level-Window", 9020, "onMenuToolsLevelWindow:", true},
        {"Frame Browser", 9030, "onMenuToolsFrameBrowser:", true},
        {"Zoom In-Out", 9040, "onMenuToolsZoomInOut:", true},
        {"Zoom Window", 9050, "onMenuToolsZoomWindow:", true},
        {"Dynamic Zoom", 9060, "onMenuToolsDynamicZoom:", true},
        {"Selection", 9071, "onMenuToolsSelectionRectangle:", true},
        {"ROI Tool", 9080, "onMenuToolsROITool:", true},
        {"Rectangular ROI Tool", 9090, "onMenuToolsRectangularROITool:", true},
        {"Color Probe", 9100, "onMenuToolsIntensityColorPicker:", true},
        {"Crop Tool", 9110, "onMenuToolsCropTool:", true},
        {"Distance Tool", 9120, "onMenuToolsMeasureDistance:", true},
        {"Angle 1 Tool", 9131, "onMenuToolsMeasureAngle1:", true},
        {"Angle 2 Tool", 9132, "onMenuToolsMeasureAngle2:", true},
        {"Cobb Angle Tool", 9133, "onMenuToolsMeasureCobbAngle:", true},
        {"Polyline Tool", 9140, "onMenuToolsPolyline:", true},
        {"Text Tool", 9150, "onMenuToolsAnnotationText:", true},
        {"Arrow Tool", 9160, "onMenuToolsAnnotationArrow:", true},
        {"Eraser Tool", 9170, "onMenuToolsEraseAnnotation:", true},
        {"Move Annotation", 9180, "onMenuToolsMoveAnnotation:", true},
        {"-", 0, "", false},
        {"Play", 7010, "onMenuMoviePlay:", false},
        {"Stop", 7020, "onMenuMovieStop:", false},
        {"-", 0, "", false},
        {"Synchronized Frames", 3080, "onMenuViewSyncronizedSeriesFrames:", true, "frames-sync"},
        {"Synchronized Level-Window", 3090, "onMenuViewSynchronizedSeriesLevelWindow:", true, "level-window-sync"},
        {"Cross-Reference Lines", 3130, "onMenuViewCrossReferenceLines:", true, "scout-lines"},
        {"All Localizer Lines", 3120, "onMenuViewAllLocalizerLines:", true, "localizer"},
    };
    return table;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail. "frames-sync-on" with "-on" compares from position 14 - 3 = 11.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

QString ToolbarPicturePath(const std::string& name)
{
    // "Angle 1 Tool" -> "angle-1-tool", "Import CD/DVD" -> "import-cd-dvd".
    QString file;
    // Each character gives exactly one, so two spaces give two dashes. isalnum and tolower are
    // undefined for negative char values, hence the casts.
    for (const char c : name)
        file += std::isalnum(static_cast<unsigned char>(c)) ? QChar(std::tolower(static_cast<unsigned char>(c)))
                                                            : QChar('-');
    return ":/icons/" + file + ".svg";
}

void SetToolbarPicture(QAction& item, const std::string& name)
{
    const QString path = ToolbarPicturePath(name);
    // An item validated again keeps the picture it shows: a new icon is drawn from its file
    // anew at the toolbar's next paint, on every frame step.
    if (item.property("picture").toString() != path && QFile::exists(path))
    {
        // Icon and property change together, so a name without a picture file leaves the previous
        // icon in place.
        item.setIcon(QIcon(path));
        item.setProperty("picture", path);
    }
    // The text stays the item's name and its tool tip; the toolbar shows the picture.
    item.setToolTip(item.text());
}

// The toolbar is the parent and deletes this object; the delegate is held by reference and must
// outlive it. Buttons stay enabled and unpressed until validate() first runs.
MainToolbar::MainToolbar(QToolBar* toolbar, AppDelegate& delegate) : QObject(toolbar), m_delegate(delegate)
{
    for (const ToolbarItemSpec& spec : ItemTable())
    {
        if (spec.tag == 0)
        {
            toolbar->addSeparator();
            continue;
        }
        QAction* item = toolbar->addAction(QString::fromUtf8(spec.identifier));
        item->setProperty("tag", spec.tag);
        item->setProperty("identifier", QString::fromUtf8(spec.identifier));
        item->setCheckable(spec.checkable);
        SetToolbarPicture(*item, spec.picture != nullptr ? spec.picture : spec.identifier);
        const std::string action = spec.action;
        connect(item, &QAction::triggered, this,
                [this, action]()
                {
                    // A checkable action has already flipped its check mark when triggered
                    // arrives. Validating afterwards corrects that: a click on the current tool
                    // would otherwise leave it unpressed.
                    m_delegate.performAction(action);
                    validate();
                });
        m_items.push_back(item);
    }
}

void MainToolbar::validate()
{
    const CommandState state = CommandValidation::gather(m_delegate, false);
    std::string selected;
    // Results are held back for a second pass because the selected identifier may come from a
    // later button's rule. If several rules name one, the last wins.
    std::vector<std::pair<QAction*, ToolbarValidation>> results;
    for (QAction* item : m_items)
    {
        const std::string identifier = item->property("identifier").toString().toStdString();
        ToolbarValidation result = CommandValidation::toolbarRule(item->property("tag").toInt(), identifier, state);
        if (!result.selectedIdentifier.empty())
            selected = result.selectedIdentifier;
        results.emplace_back(item, std::move(result));
    }
    for (auto& [item, result] : results)
    {
        item->setEnabled(result.enabled);
        const std::string identifier = item->property("identifier").toString().toStdString();
        if (!result.image.empty())
        {
            // The switch items show their state by their picture, and by being pressed.
            SetToolbarPicture(*item, result.image);
            // setChecked emits toggled, not triggered, so the command does not run again. A switch
            // whose rule returns no image keeps its check state, its tag being below 9000.
            item->setChecked(EndsWith(result.image, "-on"));
        }
        else if (item->isCheckable() && item->property("tag").toInt() >= 9000)
            item->setChecked(identifier == selected);
    }
}

QAction* MainToolbar::itemWithIdentifier(const std::string& identifier) const
{
    for (QAction* item : m_items)
        if (item->property("identifier").toString().toStdString() == identifier)
            return item;
    return nullptr;
}
