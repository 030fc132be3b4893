/*
 * Answers requests for alerts, file panels, passwords, colours, fonts, printing and modal windows,
 * either with real Qt dialogs or from a prepared script. Interaction::Provider picks the installed
 * provider and falls back to the real one. ScriptedInteraction installs itself while it lives and
 * takes answers from the front of a queue, in the order they were added. A request that finds no
 * answer, or one of another kind, is recorded as a failure and answered as if cancelled. Both
 * providers run modal windows in the controller's own loop.
 */
#include "PlatformInteraction.h"

#include "Dispatch.h"
#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "PlatformPanels.h"
#include "PlatformRunLoop.h"
#include "PlatformWindowController.h"
#include "QtSupport.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

InteractionProvider::~InteractionProvider() = default;

namespace
{

// Every dialog here blocks in a modal run, so the system's timers hold their ticks.
class BlockingRun
{
public:
    // Tied to the scope so that each return after a dialog, cancelled or not, leaves the blocking
    // run exactly once; copying is deleted because a copy would leave it a second time.
    BlockingRun() { PlatformRunLoop::EnterBlockingRun(); }
    ~BlockingRun() { PlatformRunLoop::LeaveBlockingRun(); }
    BlockingRun(const BlockingRun&) = delete;
    BlockingRun& operator=(const BlockingRun&) = delete;
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QColor ToQColor(const PlatformColor& color)
{
    if (!color.IsValid())
        return QColor(Qt::white);
    return QColor::fromRgbF(float(color.Red()), float(color.Green()), float(color.Blue()), float(color.Alpha()));
}

QFont ToQFont(const FontChoice& choice)
{
    QFont font(Q(choice.family));
    if (choice.pointSize > 0)
        font.setPointSizeF(choice.pointSize);
    font.setBold(choice.bold);
    font.setItalic(choice.italic);
    return font;
}

FontChoice FromQFont(const QFont& font)
{
    return FontChoice{font.family().toStdString(), font.pointSizeF(), font.bold(), font.italic()};
}

// Dialogs live on the main thread; a call from elsewhere is answered as cancelled rather than
// crashing the toolkit.
bool CanShowDialogs()
{
    if (!EnsureWidgetApplication())
        return false;
    if (Dispatch::IsMainThread())
        return true;
    std::fprintf(stderr, "interaction: a dialog was asked for off the main thread; answered as cancelled\n");
    return false;
}

// An alert's own icon: a PNG of the resources folder; none when it is not installed.
QPixmap PlatformAlertIcon(const std::string& name)
{
    if (name.empty())
        return QPixmap();
    // ResourcePath answers "" for a file that is not there, so the alert gets a null pixmap and
    // keeps the icon of its style.
    const std::string path = PlatformFolders::ResourcePath(name + ".png");
    return path.empty() ? QPixmap() : QPixmap(Q(path));
}

class RealInteraction : public InteractionProvider
{
public:
    int RunAlert(const AlertRequest& request) override
    {
        // A request without buttons gets one "OK", so the list is never empty and front, back and
        // size - 1 below are valid.
        std::vector<std::string> titles = request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
        // Unshown, it answers the last button, the one that does the least.
        if (!CanShowDialogs())
            return PlatformAlert::FirstButton + int(titles.size()) - 1;
        QMessageBox box;
        box.setWindowTitle(Q(request.title.empty() ? PlatformAlert::ApplicationTitle() : request.title));
        box.setText(Q(request.message));
        box.setInformativeText(Q(request.informative));
        switch (request.style)
        {
            case AlertStyle::Information: box.setIcon(QMessageBox::Information); break;
            case AlertStyle::Warning: box.setIcon(QMessageBox::Warning); break;
            case AlertStyle::Critical: box.setIcon(QMessageBox::Critical); break;
        }
        const QPixmap icon = PlatformAlertIcon(request.iconName);
        if (!icon.isNull())
            box.setIconPixmap(icon);
        std::vector<QPushButton*> buttons;
        for (size_t i = 0; i < titles.size(); ++i)
            buttons.push_back(box.addButton(Q(titles[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        box.setDefaultButton(buttons.front());
        // Esc and the close box answer the last button, the one that does the least.
        box.setEscapeButton(buttons.back());
        BlockingRun run;
        box.exec();
        // With buttons added by hand, exec's return value does not name the button, so the clicked
        // one is found by pointer. Its place in the request gives the code: the second of three
        // answers FirstButton + 1, wherever Qt put it on screen.
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i])
                return PlatformAlert::FirstButton + int(i);
        return PlatformAlert::FirstButton + int(buttons.size()) - 1;
    }

    PanelResult RunPanel(const PanelRequest& request) override
    {
        PanelResult result;
        if (!CanShowDialogs())
            return result;
        QFileDialog dialog(nullptr, Q(request.title));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // Qt's ReadOnly option takes away creating folders, and with it renaming and deleting in
        // the dialog.
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        dialog.setDirectory(Q(request.directory.empty() ? PlatformPanels::WorkingFolder() : request.directory));
        if (!request.prompt.empty())
            dialog.setLabelText(QFileDialog::Accept, Q(request.prompt));
        if (!request.message.empty())
            dialog.setLabelText(QFileDialog::LookIn, Q(request.message));
        // Types are expected without a dot: "png" and "tif" become the one filter "*.png *.tif".
        // With no types, no filter is set.
        QStringList patterns;
        for (const std::string& type : request.allowedTypes)
            patterns << QStringLiteral("*.") + Q(type);
        if (!patterns.isEmpty())
            dialog.setNameFilter(patterns.join(' '));
        if (request.kind == PanelKind::Save)
        {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The first type is added when the typed name has no suffix, so the order of types in
            // the request matters.
            if (!request.allowedTypes.empty())
                dialog.setDefaultSuffix(Q(request.allowedTypes.front()));
            dialog.selectFile(Q(request.nameField));
        }
        else if (request.canChooseDirectories && !request.canChooseFiles)
        {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        }
        else
        {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                               : QFileDialog::ExistingFile);
        }
        BlockingRun run;
        if (dialog.exec() != QDialog::Accepted)
            return result;
        for (const QString& path : dialog.selectedFiles())
            result.paths.push_back(path.toStdString());
        // An accepted panel without a path counts as cancelled, so ok promises at least one path.
        result.ok = !result.paths.empty();
        return result;
    }

    int RunModalWindow(PlatformWindowController& controller) override { return controller.runModalLoop(); }

    PasswordResult RunPassword(const PasswordRequest& request) override
    {
        PasswordResult result;
        if (!CanShowDialogs())
            return result;
        QInputDialog dialog;
        dialog.setOption(QInputDialog::NoButtons, false);
        dialog.setWindowTitle(Q(request.title.empty() ? PlatformAlert::ApplicationTitle() : request.title));
        dialog.setLabelText(Q(request.message));
        dialog.setTextEchoMode(QLineEdit::Password);
        BlockingRun run;
        if (dialog.exec() != QDialog::Accepted)
            return result;
        // Set apart from the text, so that an accepted empty password differs from a cancelled
        // prompt.
        result.ok = true;
        result.password = dialog.textValue().toStdString();
        return result;
    }

    ColorResult RunColor(const ColorRequest& request) override
    {
        ColorResult result;
        if (!CanShowDialogs())
            return result;
        QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
        if (request.showAlpha)
            options |= QColorDialog::ShowAlphaChannel;
        BlockingRun run;
        const QColor color = QColorDialog::getColor(ToQColor(request.initial), nullptr, Q(request.title), options);
        // getColor has no flag for cancelling; it comes back as an invalid colour.
        if (!color.isValid())
            return result;
        result.ok = true;
        result.color = PlatformColor::FromRgb(color.redF(), color.greenF(), color.blueF(), color.alphaF());
        return result;
    }

    FontResult RunFont(const FontRequest& request) override
    {
        FontResult result;
        if (!CanShowDialogs())
            return result;
        bool ok = false;
        BlockingRun run;
        const QFont font = QFontDialog::getFont(&ok, ToQFont(request.initial), nullptr, Q(request.title),
                                                QFontDialog::DontUseNativeDialog);
        // getFont returns the initial font when cancelled, so only this flag tells a choice from a
        // cancel.
        if (!ok)
            return result;
        result.ok = true;
        result.font = FromQFont(font);
        return result;
    }

    bool RunPrintPanel(const PrintPanelRequest& request) override
    {
        if (!CanShowDialogs() || request.printer == nullptr)
            return false;
        BlockingRun run;
        if (request.kind == PrintPanelKind::PageSetup)
        {
            // The dialog works on the caller's printer and writes the accepted settings into it;
            // the return value only says whether the user accepted.
            QPageSetupDialog dialog(request.printer);
            return dialog.exec() == QDialog::Accepted;
        }
        QPrintDialog dialog(request.printer);
        if (!request.title.empty())
            dialog.setWindowTitle(Q(request.title));
        return dialog.exec() == QDialog::Accepted;
    }
};

// Not owned: whoever installs a provider must keep it alive until it is replaced or null is set,
// which brings back the real one.
InteractionProvider* g_installed = nullptr;

} // namespace

InteractionProvider& Interaction::Provider()
{
    return g_installed ? *g_installed : RealProvider();
}

void Interaction::SetProvider(InteractionProvider* provider)
{
    g_installed = provider;
}

InteractionProvider* Interaction::Installed()
{
    return g_installed;
}

InteractionProvider& Interaction::RealProvider()
{
    static RealInteraction real;
    return real;
}

// One prepared answer. It has room for each kind's result, but only the fields for its own kind
// are filled in and read; the rest keep their defaults, and a cancel is an answer with nothing
// filled in but the kind.
struct ScriptedInteraction::Answer
{
    Kind kind = Kind::Alert;
    int code = 0;
    PanelResult panel;
    WindowScript script;
    PasswordResult password;
    ColorResult color;
    FontResult font;
    bool printed = false;
    std::function<void(QPrinter&)> pageChange;
    std::string pdfPath;
};

namespace
{

const char* KindName(ScriptedInteraction::Kind kind)
{
    switch (kind)
    {
        case ScriptedInteraction::Kind::Alert: return "alert";
        case ScriptedInteraction::Kind::Panel: return "panel";
        case ScriptedInteraction::Kind::ModalWindow: return "modal window";
        case ScriptedInteraction::Kind::Password: return "password prompt";
        case ScriptedInteraction::Kind::Color: return "colour choice";
        case ScriptedInteraction::Kind::Font: return "font choice";
        case ScriptedInteraction::Kind::PageSetup: return "page set-up";
        case ScriptedInteraction::Kind::Print: return "print dialog";
    }
    return "interaction";
}

std::unique_ptr<ScriptedInteraction::Answer> MakeAnswer(ScriptedInteraction::Kind kind)
{
    auto answer = std::make_unique<ScriptedInteraction::Answer>();
    answer->kind = kind;
    return answer;
}

} // namespace

// Remembers the provider found at construction, so scripts can be nested. They must be destroyed
// in reverse order: if the outer one went first, the inner one would later put back a pointer to a
// destroyed object.
ScriptedInteraction::ScriptedInteraction() : m_previous(Interaction::Installed())
{
    Interaction::SetProvider(this);
}

ScriptedInteraction::~ScriptedInteraction()
{
    Interaction::SetProvider(m_previous);
}

// The code counts from PlatformAlert::FirstButton. It is checked only when the alert runs, because
// the number of buttons is not known until then.
void ScriptedInteraction::AnswerAlert(int buttonCode)
{
    auto answer = MakeAnswer(Kind::Alert);
    answer->code = buttonCode;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::AnswerPanel(const std::vector<std::string>& paths)
{
    auto answer = MakeAnswer(Kind::Panel);
    answer->panel.ok = true;
    answer->panel.paths = paths;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelPanel()
{
    m_answers.push_back(MakeAnswer(Kind::Panel));
}

// The script must end the modal run itself; RunModalWindow records a failure for a window it
// leaves open.
void ScriptedInteraction::AnswerWindow(WindowScript script)
{
    auto answer = MakeAnswer(Kind::ModalWindow);
    answer->script = std::move(script);
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::AnswerPassword(const std::string& password)
{
    auto answer = MakeAnswer(Kind::Password);
    answer->password.ok = true;
    answer->password.password = password;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelPassword()
{
    m_answers.push_back(MakeAnswer(Kind::Password));
}

void ScriptedInteraction::AnswerColor(const PlatformColor& color)
{
    auto answer = MakeAnswer(Kind::Color);
    answer->color.ok = true;
    answer->color.color = color;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelColor()
{
    m_answers.push_back(MakeAnswer(Kind::Color));
}

void ScriptedInteraction::AnswerFont(const FontChoice& font)
{
    auto answer = MakeAnswer(Kind::Font);
    answer->font.ok = true;
    answer->font.font = font;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelFont()
{
    m_answers.push_back(MakeAnswer(Kind::Font));
}

// The change gets the request's printer when the page set-up runs, so what it captures must still
// be alive then. An empty function accepts without changing anything.
void ScriptedInteraction::AnswerPageSetup(std::function<void(QPrinter&)> change)
{
    auto answer = MakeAnswer(Kind::PageSetup);
    answer->printed = true;
    answer->pageChange = std::move(change);
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelPageSetup()
{
    m_answers.push_back(MakeAnswer(Kind::PageSetup));
}

// The path names the PDF file that the request's printer will be pointed to; answering the dialog
// writes no file by itself.
void ScriptedInteraction::AnswerPrint(const std::string& pdfPath)
{
    auto answer = MakeAnswer(Kind::Print);
    answer->printed = true;
    answer->pdfPath = pdfPath;
    m_answers.push_back(std::move(answer));
}

void ScriptedInteraction::CancelPrint()
{
    m_answers.push_back(MakeAnswer(Kind::Print));
}

void ScriptedInteraction::SetFailureHook(std::function<void(const std::string&)> hook)
{
    m_failureHook = std::move(hook);
}

size_t ScriptedInteraction::Remaining() const
{
    return m_answers.size();
}

void ScriptedInteraction::Fail(const std::string& text)
{
    // Stored before the hook runs, so the failure is on record even if the hook throws.
    m_failures.push_back(text);
    if (m_failureHook)
        m_failureHook(text);
}

std::unique_ptr<ScriptedInteraction::Answer> ScriptedInteraction::Next(Kind kind, const std::string& what)
{
    // Logged before the checks, so the log also holds requests that had no matching answer.
    m_log.push_back(kind);
    if (m_answers.empty())
    {
        Fail(std::string("unexpected ") + KindName(kind) + ": " + what);
        return nullptr;
    }
    // A mismatch leaves the answer in the queue. With a panel and then a password queued, an alert
    // fails, but a panel request after it still gets its answer.
    if (m_answers.front()->kind != kind)
    {
        Fail(std::string("a ") + KindName(kind) + " came where the script expected a " +
             KindName(m_answers.front()->kind) + ": " + what);
        return nullptr;
    }
    std::unique_ptr<Answer> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

int ScriptedInteraction::RunAlert(const AlertRequest& request)
{
    m_alerts.push_back(request);
    // Counts the single "OK" that the real alert shows for a request without buttons, so
    // FirstButton is a valid answer there.
    const int buttons = request.buttons.empty() ? 1 : int(request.buttons.size());
    std::unique_ptr<Answer> answer = Next(Kind::Alert, request.message);
    if (!answer)
        return PlatformAlert::FirstButton + buttons - 1;
    // With three buttons the valid codes are FirstButton to FirstButton + 2. A code outside them
    // has already been taken from the queue, and the alert answers its last button instead.
    if (answer->code < PlatformAlert::FirstButton || answer->code >= PlatformAlert::FirstButton + buttons)
    {
        Fail("the alert \"" + request.message + "\" has no button " + std::to_string(answer->code));
        return PlatformAlert::FirstButton + buttons - 1;
    }
    return answer->code;
}

PanelResult ScriptedInteraction::RunPanel(const PanelRequest& request)
{
    m_panels.push_back(request);
    std::unique_ptr<Answer> answer = Next(Kind::Panel, request.title);
    return answer ? answer->panel : PanelResult();
}

int ScriptedInteraction::RunModalWindow(PlatformWindowController& controller)
{
    std::unique_ptr<Answer> answer = Next(Kind::ModalWindow, controller.layoutName());
    if (!answer)
    {
        // The modal loop is not run here, so the code is stored by hand for callers that ask the
        // controller instead of using the return value.
        controller.setCloseCode(PlatformWindowController::CloseCancel);
        return PlatformWindowController::CloseCancel;
    }
    // The script plays inside the real modal loop, as a person's gestures would.
    WindowScript script = std::move(answer->script);
    // The timer is set before the loop starts and fires once the loop handles events. With the
    // window as its context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, controller.window(),
                       [this, &controller, script]
                       {
                           if (script)
                               script(controller);
                           // A window left open would keep runModalLoop waiting for ever, so it is
                           // closed as cancelled and the failure is recorded.
                           if (controller.isInModalRun())
                           {
                               Fail("the script left the window " + controller.layoutName() + " open");
                               controller.closeWindow(PlatformWindowController::CloseCancel);
                               controller.stopModal(PlatformWindowController::CloseCancel);
                           }
                       });
    return controller.runModalLoop();
}

PasswordResult ScriptedInteraction::RunPassword(const PasswordRequest& request)
{
    m_passwords.push_back(request);
    std::unique_ptr<Answer> answer = Next(Kind::Password, request.message);
    return answer ? answer->password : PasswordResult();
}

ColorResult ScriptedInteraction::RunColor(const ColorRequest& request)
{
    // Unlike alerts, panels and passwords, the colour, font and print requests are not stored;
    // only their kind is logged.
    std::unique_ptr<Answer> answer = Next(Kind::Color, request.title);
    return answer ? answer->color : ColorResult();
}

FontResult ScriptedInteraction::RunFont(const FontRequest& request)
{
    std::unique_ptr<Answer> answer = Next(Kind::Font, request.title);
    return answer ? answer->font : FontResult();
}

bool ScriptedInteraction::RunPrintPanel(const PrintPanelRequest& request)
{
    const bool bPageSetup = request.kind == PrintPanelKind::PageSetup;
    // One request type serves two kinds of answer, so a queued print answer does not satisfy a
    // page set-up.
    std::unique_ptr<Answer> answer = Next(bPageSetup ? Kind::PageSetup : Kind::Print, request.title);
    if (!answer || !answer->printed || request.printer == nullptr)
        return false;
    if (bPageSetup)
    {
        if (answer->pageChange)
            answer->pageChange(*request.printer);
        return true;
    }
    // Sending the output to a PDF file keeps a scripted run from reaching a real printer.
    request.printer->setOutputFormat(QPrinter::PdfFormat);
    request.printer->setOutputFileName(QString::fromStdString(answer->pdfPath));
    return true;
}
