/*
 * Lets the user choose one of the configured DICOM nodes and test it with a C-ECHO.
 * refreshAETitles reads the engine's node list and fills the combo box, arServerInfo and
 * m_vEngineIndex in step, so one row number serves all three; currentAETitle holds that row.
 * Incomplete nodes are left out, so a row can differ from the node's place in the engine's list,
 * and getSelectedSCP translates it back for the caller.
 */
#include "NSSelectCStoreSCP.h"

#include "NetworkNodeList.h"

#include "PlatformAlert.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "ui/dialogs/DialogButtons.h"

#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NSSelectCStoreSCP::NSSelectCStoreSCP() : PlatformWindowController("NSSelectCStoreSCP") {}

void NSSelectCStoreSCP::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select DICOM Node");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboAETitle = new QComboBox(&window);
    comboAETitle->setObjectName("comboAETitle");
    textFieldIPAddress = new QLineEdit(&window);
    textFieldIPAddress->setReadOnly(true);
    textFieldPort = new QLineEdit(&window);
    textFieldPort->setReadOnly(true);
    form->addRow("AE Title:", comboAETitle);
    form->addRow("IP Address:", textFieldIPAddress);
    form->addRow("Port:", textFieldPort);
    layout->addLayout(form);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    buttonEcho = AddRowButton(*buttons, "Echo", QDialogButtonBox::ActionRole);
    // activated comes only from the user's choice, not from setCurrentIndex. The window as context
    // ends the connection when the window is destroyed.
    QObject::connect(comboAETitle, QOverload<int>::of(&QComboBox::activated), &window,
                     [this](int) { onComboAETitle(); });
    QObject::connect(buttonEcho, &QPushButton::clicked, &window, [this]() { onButtonEcho(); });
}

void NSSelectCStoreSCP::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Whole numbers only.
    textFieldPort->setValidator(new QIntValidator(0, 65535, textFieldPort));
    isWorking = false;
    currentAETitle = 0;
    refreshAETitles();
}

void NSSelectCStoreSCP::refreshAETitles()
{
    comboAETitle->clear();
    // Copied before the lists are cleared, so the same node can be found again by title, host and
    // port even if its row has moved.
    _SERVER_INFO remembered;
    if (currentAETitle < arServerInfo.size())
        remembered = arServerInfo[currentAETitle];
    currentAETitle = 0;
    arServerInfo.clear();
    m_vEngineIndex.clear();
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    for (size_t i = 0; i < vcNodes.size(); ++i)
    {
        const _SERVERLIST& node = vcNodes[i];
        if (!NetworkNodeList::IsComplete(node))
            continue;
        arServerInfo.push_back({node.szAETitle, node.szHost, static_cast<long long>(node.nPort)});
        // Keeps the node's place in the engine's list: if the second of three nodes is incomplete,
        // rows 0 and 1 hold 0 and 2. It must be pushed together with the entry above and the combo
        // item below.
        m_vEngineIndex.push_back(static_cast<long long>(i));
        comboAETitle->addItem(QString::fromStdString(node.szAETitle));
    }
    // If the remembered node is gone, currentAETitle stays 0 and the first node is chosen.
    for (size_t i = 0; i < arServerInfo.size(); ++i)
        if (arServerInfo[i].strAETitle == remembered.strAETitle && arServerInfo[i].strHost == remembered.strHost &&
            arServerInfo[i].nPort == remembered.nPort)
        {
            currentAETitle = i;
            break;
        }
    if (!arServerInfo.empty())
    {
        comboAETitle->setCurrentIndex(static_cast<int>(currentAETitle));
        // Called by hand because setting the index from code does not reach onComboAETitle.
        showChosenNode();
    }
}

void NSSelectCStoreSCP::showChosenNode()
{
    if (currentAETitle >= arServerInfo.size())
        return;
    const _SERVER_INFO& node = arServerInfo[currentAETitle];
    textFieldIPAddress->setText(QString::fromStdString(node.strHost));
    textFieldPort->setText(QString::number(node.nPort));
}

void NSSelectCStoreSCP::onComboAETitle()
{
    const int nIndex = comboAETitle->currentIndex();
    // The index is -1 while the box is empty, and would turn into a huge number in the unsigned
    // currentAETitle.
    if (nIndex < 0)
        return;
    currentAETitle = static_cast<unsigned long long>(nIndex);
    showChosenNode();
}

void NSSelectCStoreSCP::onButtonEcho()
{
    const int nIndex = comboAETitle->currentIndex();
    // isWorking turns away a second echo while one is still running.
    if (isWorking || nIndex < 0 || static_cast<size_t>(nIndex) >= arServerInfo.size())
        return;
    isWorking = true;
    currentAETitle = static_cast<unsigned long long>(nIndex);
    // A copy, so the message below names the node that was asked even if the list is refilled
    // meanwhile.
    const _SERVER_INFO node = arServerInfo[currentAETitle];
    const bool bOK =
        DNL_RequestCEcho(node.strAETitle.c_str(), node.strHost.c_str(), static_cast<unsigned int>(node.nPort), false);
    // Fetched right after the request and only on failure, before another network call can replace
    // it.
    const std::string reason = bOK ? std::string() : "\n" + std::string(DNL_GetLastFailure());
    // Cleared before the alert, so the flag covers the request alone and not the time the message
    // is up.
    isWorking = false;
    PlatformAlert::Run(AlertStyle::Information, bOK ? "Successful operation" : "Failed operation",
                       "C-ECHO AE:" + node.strAETitle + " IP:" + node.strHost +
                           " Port:" + std::to_string(static_cast<int>(node.nPort)) + reason);
}

long long NSSelectCStoreSCP::getSelectedSCP() const
{
    // -1 tells the caller that there is no node to use. Otherwise the number is a position in the
    // list as it was at the last refresh, and no longer fits if the engine's list has changed
    // since.
    if (arServerInfo.empty() || currentAETitle >= m_vEngineIndex.size())
        return -1;
    return m_vEngineIndex[currentAETitle];
}
