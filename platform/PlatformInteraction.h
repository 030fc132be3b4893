#pragma once

// The scripting seam: every interaction that waits for a person (an alert, an open or save
// panel, a modal window, a password prompt, a colour or font choice) goes through one
// provider. The application uses the real one (Qt's dialogs); tests install a
// ScriptedInteraction with a queue of answers, so no test ever waits for a person.

#include "PlatformColor.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PlatformWindowController;
class QPrinter;

enum class AlertStyle
{
    Information,
    Warning,
    Critical,
};

struct AlertRequest
{
    AlertStyle style = AlertStyle::Information;
    std::string title; // "" for the application's title (PlatformAlert::ApplicationTitle)
    std::string message;
    std::string informative;
    std::vector<std::string> buttons; // first answers 1000, next 1001, ...; none means "OK"
    std::string iconName;             // a PNG of the resources folder, without ".png"; "" for the style's icon
};

enum class PanelKind
{
    Open,
    Save,
};

struct PanelRequest
{
    PanelKind kind = PanelKind::Open;
    std::string title;
    std::string prompt;                    // the accept button's text; "" for the standard one
    std::string message;                   // a line above the file list
    std::string directory;                 // where the panel starts; "" for the working folder
    std::string nameField;                 // save panels: the proposed file name
    std::vector<std::string> allowedTypes; // extensions without the dot ("jpg"); empty for any
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = true;
};

struct PanelResult
{
    bool ok = false;
    std::vector<std::string> paths; // absolute paths; one for save panels

    // The first path, or "".
    std::string Path() const { return paths.empty() ? std::string() : paths.front(); }
};

struct PasswordRequest
{
    std::string title;
    std::string message;
};

struct PasswordResult
{
    bool ok = false;
    std::string password;
};

struct ColorRequest
{
    std::string title;
    PlatformColor initial;
    bool showAlpha = false;
};

struct ColorResult
{
    bool ok = false;
    PlatformColor color;
};

struct FontChoice
{
    std::string family;
    double pointSize = 12.0;
    bool bold = false;
    bool italic = false;
};

struct FontRequest
{
    std::string title;
    FontChoice initial;
};

struct FontResult
{
    bool ok = false;
    FontChoice font;
};

enum class PrintPanelKind
{
    PageSetup, // paper, orientation and margins of the printer
    Print,     // the printer, copies and range of one print
};

// A print dialog works on the printer it is given (UI code only: QPrinter is a Qt class).
struct PrintPanelRequest
{
    PrintPanelKind kind = PrintPanelKind::Print;
    std::string title;
    QPrinter* printer = nullptr;
};

// What answers an interaction. Every call happens on the main thread.
class InteractionProvider
{
public:
    virtual ~InteractionProvider();
    // The code of the pressed button: 1000 for the first, 1001 for the second, ...
    virtual int RunAlert(const AlertRequest& request) = 0;
    virtual PanelResult RunPanel(const PanelRequest& request) = 0;
    // Runs the controller's window modally; answers its close code.
    virtual int RunModalWindow(PlatformWindowController& controller) = 0;
    virtual PasswordResult RunPassword(const PasswordRequest& request) = 0;
    virtual ColorResult RunColor(const ColorRequest& request) = 0;
    virtual FontResult RunFont(const FontRequest& request) = 0;
    // Runs the page set-up or print dialog on the request's printer; true on OK or Print.
    virtual bool RunPrintPanel(const PrintPanelRequest& request) = 0;
};

class Interaction
{
public:
    // The provider in use: the one installed, else the real dialogs.
    static InteractionProvider& Provider();
    // Installs a provider (not owned); null returns to the real dialogs.
    static void SetProvider(InteractionProvider* provider);

    // The installed provider, or null.
    static InteractionProvider* Installed();
    // The real dialogs, for a provider that wants to pass a request on.
    static InteractionProvider& RealProvider();
};

// A provider that answers from a queue, in order. An interaction that comes when the queue is
// empty, or whose kind is not the one the next answer is for, is a failure: it is recorded,
// reported through the failure hook (tests make it a test failure) and answered as cancelled
// (the last button of an alert, a cancelled panel or prompt, close code 0), so a test never
// hangs.
class ScriptedInteraction : public InteractionProvider
{
public:
    enum class Kind
    {
        Alert,
        Panel,
        ModalWindow,
        Password,
        Color,
        Font,
        PageSetup,
        Print,
    };

    // What the script did with a modal window while it runs: press a button, type into a field,
    // close it. Gestures of PlatformWindowController (PressOK, PressCancel, PressEscape,
    // PressCloseBox) close it the way a person would.
    using WindowScript = std::function<void(PlatformWindowController&)>;

    // Installs itself as the provider; the destructor puts the previous one back.
    ScriptedInteraction();
    ~ScriptedInteraction() override;
    ScriptedInteraction(const ScriptedInteraction&) = delete;
    ScriptedInteraction& operator=(const ScriptedInteraction&) = delete;

    // Queue answers.
    void AnswerAlert(int buttonCode);
    void AnswerPanel(const std::vector<std::string>& paths); // OK with these paths
    void CancelPanel();
    // Runs the window's real modal loop and plays the script inside it; a window the script
    // leaves open is a failure and is closed with Cancel.
    void AnswerWindow(WindowScript script);
    void AnswerPassword(const std::string& password);
    void CancelPassword();
    void AnswerColor(const PlatformColor& color);
    void CancelColor();
    void AnswerFont(const FontChoice& font);
    void CancelFont();
    // The page set-up answered with OK, after the change (if any) a person makes to the printer.
    void AnswerPageSetup(std::function<void(QPrinter&)> change = {});
    void CancelPageSetup();
    // The print dialog answered with Print into a PDF file at the path.
    void AnswerPrint(const std::string& pdfPath);
    void CancelPrint();

    // Called with a description of each unexpected interaction (default: none).
    void SetFailureHook(std::function<void(const std::string&)> hook);

    // Answers not used yet, failures so far, and what was asked, in order.
    size_t Remaining() const;
    const std::vector<std::string>& Failures() const { return m_failures; }
    const std::vector<AlertRequest>& Alerts() const { return m_alerts; }
    const std::vector<PanelRequest>& Panels() const { return m_panels; }
    const std::vector<PasswordRequest>& Passwords() const { return m_passwords; }
    // Every interaction's kind, in order.
    const std::vector<Kind>& Log() const { return m_log; }

    int RunAlert(const AlertRequest& request) override;
    PanelResult RunPanel(const PanelRequest& request) override;
    int RunModalWindow(PlatformWindowController& controller) override;
    PasswordResult RunPassword(const PasswordRequest& request) override;
    ColorResult RunColor(const ColorRequest& request) override;
    FontResult RunFont(const FontRequest& request) override;
    bool RunPrintPanel(const PrintPanelRequest& request) override;

    struct Answer;

private:
    // The next answer when it is of this kind; null (and a failure) otherwise.
    std::unique_ptr<Answer> Next(Kind kind, const std::string& what);
    void Fail(const std::string& text);

    std::deque<std::unique_ptr<Answer>> m_answers;
    std::vector<std::string> m_failures;
    std::vector<AlertRequest> m_alerts;
    std::vector<PanelRequest> m_panels;
    std::vector<PasswordRequest> m_passwords;
    std::vector<Kind> m_log;
    std::function<void(const std::string&)> m_failureHook;
    InteractionProvider* m_previous = nullptr;
};
