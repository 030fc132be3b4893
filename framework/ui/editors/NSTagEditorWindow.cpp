/*
 * Lays out the frame shared by the value editors and leaves the value itself to the subclass.
 * buildWindow calls buildValue for the controls inside the description box; the fold height then
 * decides between a help area with a disclosure button and a separate Help button. On OK,
 * acceptValue decides whether the window closes, and a subclass reports a rejected value through
 * refuse.
 */
#include "ui/editors/NSTagEditorWindow.h"

#include "ui/common/NSUtilities.h"
#include "ui/editors/NSTagHelp.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

NSTagEditorWindow::NSTagEditorWindow(std::string layoutName, const char* help, int nFoldHeight)
    : PlatformWindowController(std::move(layoutName)), strHelp(QString::fromUtf8(help)), m_nFoldHeight(nFoldHeight)
{
    // The first paragraph names the VR when it begins with its two-letter code.
    const QString first = strHelp.section("\r\n\r\n", 0, 0).replace("\r\n", " ").trimmed();
    // "DA Date" passes, while "A date" fails at its second character; the title then stays empty
    // and buildWindow falls back to the layout name.
    if (first.size() > 3 && first[0].isUpper() && first[1].isUpper() && first[2] == ' ')
        m_strTitle = first;
}

void NSTagEditorWindow::buildWindow(QDialog& window)
{
    window.setWindowTitle(m_strTitle.isEmpty() ? QString::fromStdString(layoutName()) : m_strTitle);
    auto* layout = new QVBoxLayout(&window);
    tagDescription = new QGroupBox(&window);
    auto* valueLayout = new QVBoxLayout(tagDescription);
    buildValue(*tagDescription, *valueLayout);
    layout->addWidget(tagDescription);
    if (m_nFoldHeight > 0)
    {
        textFieldHelp = new QPlainTextEdit(&window);
        textFieldHelp->setReadOnly(true);
        textFieldHelp->setFixedHeight(m_nFoldHeight);
        layout->addWidget(textFieldHelp);
    }

    auto* row = new QHBoxLayout;
    if (m_nFoldHeight > 0)
    {
        buttonDisclosure = new QToolButton(&window);
        buttonDisclosure->setCheckable(true);
        buttonDisclosure->setArrowType(Qt::DownArrow);
        QObject::connect(buttonDisclosure, &QToolButton::clicked, [this] { disclosure(); });
        row->addWidget(buttonDisclosure);
    }
    auto* buttons = new QDialogButtonBox(&window);
    if (m_nFoldHeight == 0)
    {
        buttonHelp = buttons->addButton("Help", QDialogButtonBox::HelpRole);
        QObject::connect(buttonHelp, &QPushButton::clicked, [this] { onButtonHelp(); });
    }
    buttonCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    buttonOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    row->addWidget(buttons);
    layout->addLayout(row);
    setStandardButtons(buttonOK, buttonCancel);
}

void NSTagEditorWindow::windowDidLoad()
{
    setCloseCode(CloseCancel);
    tagDescription->setTitle(theDescription);
    if (textFieldHelp != nullptr)
        textFieldHelp->setPlainText(strHelp);
}

void NSTagEditorWindow::onButtonOK()
{
    // A false result leaves the window open with the input intact, so the user can correct it.
    if (acceptValue())
        closeWindow(CloseOK);
}

void NSTagEditorWindow::refuse(const std::string& message, bool bMakeKey)
{
    NSUtilities::showInformationMessage(message);
    if (bMakeKey && window() != nullptr)
        window()->activateWindow();
}

void NSTagEditorWindow::disclosure()
{
    if (textFieldHelp == nullptr || buttonDisclosure == nullptr)
        return;
    QDialog* dialog = window();
    const bool bFold = buttonDisclosure->isChecked();
    buttonDisclosure->setArrowType(bFold ? Qt::RightArrow : Qt::DownArrow);
    // Taken before the help area is hidden or shown, so the new height rests on the old one alone.
    // With a fold height of 130, a window 400 high goes to 270 and back to 400.
    const QSize size = dialog->size();
    // The window loses or gains exactly the help area's height, so both steps undo each other.
    if (bFold)
    {
        textFieldHelp->hide();
        dialog->setFixedSize(size.width(), size.height() - m_nFoldHeight);
    }
    else
    {
        dialog->setFixedSize(size.width(), size.height() + m_nFoldHeight);
        textFieldHelp->show();
    }
    // setFixedSize also pins the minimum and maximum size; lifting both lets the user resize the
    // window again.
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void NSTagEditorWindow::onButtonHelp()
{
    NSTagHelp help;
    help.setTitle(theDescription);
    help.setHelp(strHelp);
    help.runModal();
    // The help ran modally, so the editor is brought back to the front if its window still exists.
    if (QDialog* dialog = window())
    {
        dialog->activateWindow();
        dialog->raise();
    }
}
