// The node entry dialogs as a person uses them: what typing enables, what OK hands back, what
// Cancel and the close box answer, and echoes of the typed node answered by DCMTK's storescp or
// by nobody.

#include "tests/WidgetTest.h"
#include "ui/dialogs/NSEditDicomSCP.h"
#include "ui/dialogs/NSInsertDicomSCP.h"

#include "PlatformAlert.h"
#include "core/tests/TestSupport.h"
#include "network/NetGlobals.h"
#include "network/tests/NetTestSupport.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>

using NodeEntryDialogs = WidgetTest;

// The steps for a dialog are queued with AnswerWindow first and run inside runModal, which returns
// only once they have closed the window. The lambdas capture the dialog and the case by reference,
// so both must outlive that call.
TEST_F(NodeEntryDialogs, InsertEnablesOKOnlyForACompleteNodeAndHandsItOnAsTyped)
{
    struct Case
    {
        const char* ae;
        const char* ip;
        const char* port;
        // Expected state of both OK and Echo: title and address not empty, and a port that is not
        // zero in 32 bits. 4294967296 is 2^32, whose low 32 bits are all zero, so the buttons stay
        // off although port() still answers the full number.
        bool bComplete;
        long long nPort; // what port() answers
    };
    // The rows also pin down what is not checked: a host name passes as an address, and -5 and
    // 70000 pass as ports though TCP ports end at 65535.
    const Case cases[] = {
        {"PACS", "10.0.0.1", "", false, 0},
        {"PACS", "10.0.0.1", "0", false, 0},
        {"", "10.0.0.1", "104", false, 104},
        {"PACS", "", "104", false, 104},
        {"PACS", "10.0.0.1", "abc", false, 0},
        {"PACS", "10.0.0.1", "4294967296", false, 4294967296LL}, // 0 in the node list's 32 bits
        {"PACS", "10.0.0.1", "104", true, 104},
        {"   ", "10.0.0.1", "104", true, 104}, // blanks are text
        {"PACS", "pacs.example", "-5", true, -5},
        {"PACS", "10.0.0.1", "70000", true, 70000},
        {"PACS", "10.0.0.1", "12.7x", true, 12}, // no formatter here: leading digits
    };
    for (const Case& c : cases)
    {
        // A new dialog for each row, so that the fields start empty and both buttons start
        // disabled.
        NSInsertDicomSCP dialog;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                EXPECT_FALSE(dialog.buttonOK->isEnabled());
                EXPECT_FALSE(dialog.buttonEcho->isEnabled());
                TypeKeys(*dialog.textAETitle, c.ae);
                TypeKeys(*dialog.textIPAddress, c.ip);
                TypeKeys(*dialog.textPort, c.port);
                EXPECT_EQ(dialog.buttonOK->isEnabled(), c.bComplete) << c.ae << "|" << c.ip << "|" << c.port;
                EXPECT_EQ(dialog.buttonEcho->isEnabled(), c.bComplete) << c.port;
                EXPECT_EQ(dialog.port(), c.nPort) << c.port;
                window.PressOK(); // a disabled OK does nothing
                // An incomplete row is still open after OK and needs Cancel to end runModal with
                // 0. A complete row has already closed with 1 and must not be cancelled as well.
                if (window.window()->isVisible())
                    window.PressCancel();
            });
        EXPECT_EQ(dialog.runModal(), c.bComplete ? 1 : 0) << c.port;
        // The values are read after the window has closed, as a caller would read them.
        if (c.bComplete)
        {
            EXPECT_EQ(dialog.aeTitle(), c.ae);
            EXPECT_EQ(dialog.ipAddress(), c.ip);
            EXPECT_EQ(dialog.port(), c.nPort);
        }
    }

    // Clearing the title again disables both buttons; the close box answers 0.
    NSInsertDicomSCP dialog;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            TypeKeys(*dialog.textAETitle, "A");
            TypeKeys(*dialog.textIPAddress, "1.2.3.4");
            TypeKeys(*dialog.textPort, "1");
            EXPECT_TRUE(dialog.buttonOK->isEnabled());
            RetypeKeys(*dialog.textAETitle, "");
            EXPECT_FALSE(dialog.buttonOK->isEnabled());
            EXPECT_FALSE(dialog.buttonEcho->isEnabled());
            // Only the title is typed again; OK coming back on shows that address and port were
            // kept while the title was empty.
            TypeKeys(*dialog.textAETitle, "B");
            EXPECT_TRUE(dialog.buttonOK->isEnabled());
            window.PressCloseBox();
        });
    EXPECT_EQ(dialog.runModal(), 0);
}

TEST_F(NodeEntryDialogs, EditStartsWithTheGivenNodeAndOKKeepsTheAcceptedOne)
{
    struct Case
    {
        const char* what;
        long long nGivenPort;
        // Has to end with OK or Cancel, because nothing after it closes the window.
        std::function<void(NSEditDicomSCP&)> gesture;
        int code;
        std::string ae, ip;
        long long nPort;
    };
    const Case cases[] = {
        {"only the port changed", 104,
         [](NSEditDicomSCP& d)
         {
             // The formatter drops the point as it is typed and keeps the digits around it, so
             // 11.5 becomes 115. The insert dialog, which has no formatter, would stop at the
             // point instead.
             RetypeKeys(*d.textPort, "11.5"); // the formatter refuses the fraction
             d.PressOK();
         },
         1, "PACS", "10.0.0.1", 115},
        {"negative port accepted", 104,
         [](NSEditDicomSCP& d)
         {
             RetypeKeys(*d.textPort, "-7");
             d.PressOK();
         },
         1, "PACS", "10.0.0.1", -7},
        {"every field changed", 104,
         [](NSEditDicomSCP& d)
         {
             RetypeKeys(*d.textAETitle, "ARCHIVE");
             RetypeKeys(*d.textIPAddress, "192.168.1.20");
             RetypeKeys(*d.textPort, "11112");
             d.PressOK();
         },
         1, "ARCHIVE", "192.168.1.20", 11112},
        {"cancelled", 104,
         [](NSEditDicomSCP& d)
         {
             // The typed title must not reach strAETitle: after Cancel the members still hold the
             // node that was given.
             RetypeKeys(*d.textAETitle, "OTHER");
             d.PressCancel();
         },
         0, "PACS", "10.0.0.1", 104},
        {"port 0 given: OK waits for a port", 0,
         [](NSEditDicomSCP& d)
         {
             EXPECT_FALSE(d.buttonOK->isEnabled());
             d.PressOK();
             EXPECT_TRUE(d.window()->isVisible());
             // The field already shows 0, and typing 4 has to give port 4, not 40.
             TypeKeys(*d.textPort, "4");
             d.PressOK();
         },
         1, "PACS", "10.0.0.1", 4},
    };
    for (const Case& c : cases)
    {
        NSEditDicomSCP dialog;
        // Must come before runModal, since the fields are filled from this node when the window
        // loads.
        dialog.insertServer("PACS", "10.0.0.1", c.nGivenPort);
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                EXPECT_EQ(dialog.textAETitle->text(), "PACS") << c.what;
                EXPECT_EQ(dialog.textIPAddress->text(), "10.0.0.1") << c.what;
                EXPECT_EQ(dialog.textPort->text(), QString::number(c.nGivenPort)) << c.what;
                EXPECT_EQ(dialog.buttonOK->isEnabled(), c.nGivenPort != 0) << c.what;
                // A call after the window loaded leaves the fields alone.
                dialog.insertServer("LATE", "9.9.9.9", 9);
                EXPECT_EQ(dialog.textAETitle->text(), "PACS") << c.what;
                // Gives the original node again, so that the cancelled case, which expects it in
                // the members afterwards, does not depend on the LATE call.
                dialog.insertServer("PACS", "10.0.0.1", c.nGivenPort);
                c.gesture(dialog);
            });
        EXPECT_EQ(dialog.runModal(), c.code) << c.what;
        EXPECT_EQ(dialog.strAETitle, c.ae) << c.what;
        EXPECT_EQ(dialog.strIPAddress, c.ip) << c.what;
        EXPECT_EQ(dialog.nPort, c.nPort) << c.what;
        // The accessors are compared only after OK; after Cancel just the members are checked.
        if (c.code == 1)
        {
            EXPECT_EQ(dialog.aeTitle() + "|" + dialog.ipAddress() + "|" + std::to_string(dialog.port()),
                      c.ae + "|" + c.ip + "|" + std::to_string(c.nPort))
                << c.what;
        }
    }
}

TEST_F(NodeEntryDialogs, EchoReportsTheTypedNodeAndKeepsTheDialogOpen)
{
    ASSERT_FALSE(std::string(LUMORA_TOOL_STORESCP).empty());
    testsupport::TempFolder folder;
    nettest::StoreSCP scp(LUMORA_TOOL_STORESCP, folder.Path());
    ASSERT_TRUE(scp.Ready());
    // The calling AE title is the library's own, set when the program starts it.
    const struct OwnTitle
    {
        // Member initialisers run before the constructor body, so this holds the old title before
        // VISTREL replaces it. The destructor puts it back even when a failed ASSERT leaves the
        // test early, which keeps other tests unaffected.
        CStringA saved = DNL_GetAETitle();
        OwnTitle() { DNL_SetAETitle("VISTREL"); }
        ~OwnTitle() { DNL_SetAETitle(saved); }
    } ownTitle;
    const std::string strPort = std::to_string(scp.Port());
    // The refused case relies on nothing listening on this port.
    const std::string strClosed = std::to_string(nettest::FreePort());

    struct Case
    {
        const char* host;
        std::string port;
        const char* message;
        // Appended straight after the port in the alert's text, hence the leading newline; empty
        // when the echo succeeds.
        const char* reason; // the line that says why an echo failed
    };
    // The order matters: the last row stays in the fields, and OK is later expected to hand back
    // its address and port.
    const Case cases[] = {
        {"127.0.0.1", strPort, "Successful C-ECHO request", ""},
        {"localhost", strPort, "Failed C-ECHO request",
         "\nNot a dotted IPv4 address: localhost"}, // names are never looked up
        {"127.0.0.1", strClosed, "Failed C-ECHO request", "\nConnection refused (nothing listens on that port)"},
    };
    NSInsertDicomSCP dialog;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            TypeKeys(*dialog.textAETitle, "STORESCP");
            for (const Case& c : cases)
            {
                RetypeKeys(*dialog.textIPAddress, c.host);
                RetypeKeys(*dialog.textPort, QString::fromStdString(c.port));
                dialog.buttonEcho->click();
                EXPECT_TRUE(window.window()->isVisible());
            }
            window.PressOK();
        });
    // One answer for each echo, queued before runModal because the clicks that raise the alerts
    // happen inside it.
    for (size_t i = 0; i < std::size(cases); ++i)
        Script().AnswerAlert(PlatformAlert::FirstButton);
    EXPECT_EQ(dialog.runModal(), 1);
    // An ASSERT, because the loop below indexes the alerts by case number.
    ASSERT_EQ(Script().Alerts().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(Script().Alerts()[i].message, cases[i].message) << cases[i].host << ":" << cases[i].port;
        // For localhost the text reads: AE Title: STORESCP, IP: localhost, Port: the server's
        // port, then the reason, each on its own line.
        EXPECT_EQ(Script().Alerts()[i].informative, "AE Title: STORESCP\nIP: " + std::string(cases[i].host) +
                                                        "\nPort: " + cases[i].port + cases[i].reason);
    }
    // OK after the echoes hands back the values last shown.
    EXPECT_EQ(dialog.ipAddress(), "127.0.0.1");
    // Compared as text because the cases keep their ports as strings.
    EXPECT_EQ(std::to_string(dialog.port()), strClosed);

    // The edit dialog echoes what it was given, before any edit.
    NSEditDicomSCP edit;
    edit.insertServer("STORESCP", "127.0.0.1", scp.Port());
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            EXPECT_TRUE(edit.buttonEcho->isEnabled());
            edit.buttonEcho->click();
            window.PressCancel();
        });
    Script().AnswerAlert(PlatformAlert::FirstButton);
    EXPECT_EQ(edit.runModal(), 0);
    // Alerts add up over the whole test: three from the insert dialog and one from this one, so
    // the last entry is the edit dialog's.
    ASSERT_EQ(Script().Alerts().size(), std::size(cases) + 1);
    EXPECT_EQ(Script().Alerts().back().message, "Successful C-ECHO request");
}
