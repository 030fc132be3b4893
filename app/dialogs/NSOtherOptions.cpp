/*
 * Eight check boxes edit application-wide options directly, with no pending state in between. A
 * Switch value serves at once as the row in kSwitches, the index into the check boxes and the
 * copies, and the key that option() turns into the variable behind it. windowDidLoad must take the
 * copies before anything is clicked, since windowWillClose writes them back whenever the close
 * code is not CloseOK.
 */
#include "dialogs/NSOtherOptions.h"

#include "dialogs/OptionDialogButtons.h"
#include "shell/AppDelegate.h"

#include "PlatformPanels.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// Rows stand in the order of the Switch enum. A new switch needs its row at the same position: a
// missing one still compiles and leaves a null label. The redraws flag marks options whose change
// is shown in the views at once.
const struct
{
    const char* label;
    bool redraws;
} kSwitches[NSOtherOptions::kSwitchCount] = {
    {"Load series into free tiles of the series view", false},
    {"Show annotations in US images", true},
    {"Show annotations in OT images", true},
    {"Use image sizes when building series", false},
    {"Create one series per US file", false},
    {"Create one series per MG file", false},
    {"Draw the centre of shapes", true},
    {"Use external dictionary", false},
};
} // namespace

NSOtherOptions::NSOtherOptions() : PlatformWindowController("NSOtherOptions") {}

// Returns the variable itself, so the same call reads, flips and restores an option.
// UseExternalDictionary is served by the default branch, so a new enumerator without its own case
// would flip the dictionary switch.
bool& NSOtherOptions::option(Switch which)
{
    switch (which)
    {
        case OpenBehavior: return g_bLoadSeriesAutomatically;
        case ShowUSAnnotations: return g_bShowAnnotationsInUS;
        case ShowOTAnnotations: return g_bShowAnnotationsInOT;
        case UseImageSizes: return CDicomDir::m_bUseSizesInDICOMDIR;
        case OneSeriesPerUSFile: return CDicomDir::m_bOneSeriesPerUSFile;
        case OneSeriesPerMGFile: return CDicomDir::m_bOneSeriesPerMGFile;
        case DrawShapeCenter: return g_bDrawShapeCenter;
        default: return g_bUseExtDictionary;
    }
}

void NSOtherOptions::buildWindow(QDialog& window)
{
    window.setWindowTitle("Other Options");
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < kSwitchCount; ++i)
    {
        checks[i] = new QCheckBox(kSwitches[i].label, &window);
        layout->addWidget(checks[i]);
        // Unlike toggled, clicked is not emitted by setChecked, so loading the boxes does not flip
        // the options.
        QObject::connect(checks[i], &QCheckBox::clicked, &window, [this, i] { onCheck(static_cast<Switch>(i)); });
    }
    auto* dictionary = new QHBoxLayout;
    editDictionary = new QLineEdit(&window);
    editDictionary->setReadOnly(true);
    editDictionary->setMinimumWidth(300);
    buttonSelect = new QPushButton("Select...", &window);
    buttonSelect->setAutoDefault(false);
    QObject::connect(buttonSelect, &QPushButton::clicked, &window, [this] { buttonSelectDictionary(); });
    dictionary->addWidget(editDictionary);
    dictionary->addWidget(buttonSelect);
    layout->addLayout(dictionary);
    AddOptionButtons(*this, window, *layout, "options_other_options");
}

void NSOtherOptions::windowDidLoad()
{
    setCloseCode(CloseCancel);
    for (int i = 0; i < kSwitchCount; ++i)
    {
        m_bCopies[i] = option(static_cast<Switch>(i));
        checks[i]->setChecked(m_bCopies[i]);
    }
    m_strDictionaryCopy = g_strExtDictionaryFile;
    buttonSelect->setEnabled(g_bUseExtDictionary);
    editDictionary->setText(QString::fromStdString(g_strExtDictionaryFile));
}

void NSOtherOptions::onCheck(Switch which)
{
    bool& flag = option(which);
    // The option is flipped, not copied from the box, and the box is then set to match it.
    flag = !flag;
    checks[which]->setChecked(flag);
    if (which == UseExternalDictionary)
        buttonSelect->setEnabled(flag);
    if (kSwitches[which].redraws)
        if (AppDelegate* app = AppDelegate::shared())
            app->redrawViews();
}

void NSOtherOptions::buttonSelectDictionary()
{
    // Read before the panel runs and put back before the result is checked, so a cancelled panel
    // restores the directory as well.
    const std::optional<std::string> remembered = NSUtilities::getWorkingDirectory();
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.directory = NSUtilities::getDictionaryFolder();
    request.allowedTypes = {"dic", "txt"};
    request.prompt = "Select";
    request.title = "Select Dictionary";
    const PanelResult result = PlatformPanels::Run(request);
    if (remembered)
        NSUtilities::setWorkingDirectory(*remembered);
    if (!result.ok || result.Path().empty())
        return;
    g_strExtDictionaryFile = result.Path();
    editDictionary->setText(QString::fromStdString(g_strExtDictionaryFile));
}

void NSOtherOptions::onButtonOK()
{
    SaveOtherOptions();
    // The switch alone is not enough: with no file chosen, the dictionary is initialised with
    // null, just as when the switch is off.
    const bool bExternal = g_bUseExtDictionary && !g_strExtDictionaryFile.empty();
    if (bExternal)
        NSUtilities::loadExternalDictionary(g_strExtDictionaryFile);
    else
        g_clDicomDictionary.InitializeDictionary(nullptr);
    closeWindow(CloseOK);
}

void NSOtherOptions::windowWillClose()
{
    // Cancel, Esc and the close box leave the options as the dialog found them.
    if (closeCode() != CloseOK)
    {
        for (int i = 0; i < kSwitchCount; ++i)
            option(static_cast<Switch>(i)) = m_bCopies[i];
        g_strExtDictionaryFile = m_strDictionaryCopy;
        // Flips made in the dialog may already be drawn, so the views are drawn again with the
        // restored options.
        if (AppDelegate* app = AppDelegate::shared())
            app->redrawViews();
    }
    PlatformWindowController::windowWillClose();
}
