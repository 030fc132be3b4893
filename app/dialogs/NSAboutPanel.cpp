#include "dialogs/NSAboutPanel.h"

#include "commands/UtilityCommands.h"

#include "PlatformDesktop.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Serves as the label's first text, as the text LoadLocaleText is given to translate, and in the
// last line of the notices. Rewording it changes all three, the lookup included.
const char* const NSAboutPanel::kCopyrightCaption = "Copyright (C) The Vistrel developers. All rights reserved.";

namespace
{
// The libraries the program links, each with the notice its licence asks for.
const char* const kNotices[] = {
    "Portions of this software are based on:",
    "",
    "The work of the Independent JPEG Group (JPEG baseline, extended and lossless coding, in the "
    "8, 12 and 16-bit builds shipped with GDCM).\nCopyright (C) 1991-1998, Thomas G. Lane.\n"
    "This software is based in part on the work of the Independent JPEG Group.",
    "",
    "The lossless JPEG codec of the same builds, based on the Cornell University lossless JPEG "
    "code.\nCopyright (C) 1993 Cornell University.",
    "",
    "OpenJPEG (JPEG 2000).\nCopyright (c) 2002-2014, Universite catholique de Louvain (UCL), Belgium.\n"
    "Copyright (c) 2002-2014, Professor Benoit Macq.\nCopyright (c) 2003-2014, Antonin Descampe.\n"
    "Copyright (c) 2005, Herve Drolon, FreeImage Team.\nCopyright (c) 2006-2007, Parvatha Elangovan.\n"
    "Copyright (c) 2008, 2011-2012, Centre National d'Etudes Spatiales (CNES), France.\n"
    "Copyright (c) 2012, CS Systemes d'Information, France.\nAll rights reserved (BSD licence).",
    "",
    "CharLS (JPEG-LS).\nCopyright (c) 2007-2010, Jan de Vaan. Copyright (c) Team CharLS (BSD licence).",
    "",
    "zlib.\nCopyright (C) 1995-2022 Jean-loup Gailly and Mark Adler.",
    "",
    "SQLite, which is in the public domain.",
    "",
    "OpenSSL.\nCopyright (c) 1998-2023 The OpenSSL Project Authors (Apache License 2.0).",
    "",
    "libzip.\nCopyright (C) 1999-2022 Dieter Baron and Thomas Klausner (BSD licence).",
    "",
    "FFmpeg (libavcodec, libavformat, libavutil, libswscale) with x264, used under the GNU GPL.\n"
    "Copyright (c) the FFmpeg developers; x264 copyright (C) the x264 project.",
    "",
    "libburn and libisofs, used under the GNU GPL.\nCopyright (c) Mario Danic, Thomas Schmitt, "
    "Vreixo Formoso and others.",
    "",
    "Qt 6, used under the GNU LGPL version 3.\nCopyright (C) The Qt Company Ltd. and other contributors.",
    "",
    "This program carries no approval as a medical device: it has no CE mark and no FDA clearance. "
    "It must not be used for clinical purposes, for diagnosis, or to affect the management of any "
    "patient.",
    "",
    "Warning: this program is protected by copyright law and international treaties. Copying or "
    "distributing it, or any part of it, other than as its licences allow, is not permitted.",
    "",
};
} // namespace

// Table entries end in a line break, so an empty entry becomes a blank line between notices.
std::string NSAboutPanel::NoticesText()
{
    std::string text;
    for (const char* line : kNotices)
    {
        for (const char* p = line; *p != '\0'; ++p)
            *p == '\n' ? text += "\r\n" : text += *p;
        text += "\r\n";
    }
    const std::string& web = utilitycommands::GetHelpAddresses().webSite;
    // The address follows after a space only when there is one; otherwise the line ends with the
    // caption.
    text += std::string("Vistrel ") + kCopyrightCaption + (web.empty() ? "" : " " + web) + "\r\n";
    return text;
}

NSAboutPanel::NSAboutPanel() : PlatformWindowController("NSAboutPanel") {}

void NSAboutPanel::buildWindow(QDialog& window)
{
    window.setWindowTitle("About Vistrel");
    auto* layout = new QVBoxLayout(&window);
    auto* name = new QLabel(
        QString("Vistrel %1").arg(QString::fromLatin1(static_cast<const char*>(g_strApplicationVersion))), &window);
    // Starts from the label's own font, so the heading stays in the interface's typeface and grows
    // with it: 13 points become 17.
    QFont font = name->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    name->setFont(font);
    layout->addWidget(name);
    textFieldLibraries = new QPlainTextEdit(&window);
    textFieldLibraries->setReadOnly(true);
    textFieldLibraries->setMinimumSize(480, 280);
    layout->addWidget(textFieldLibraries);
    textFieldCopyright = new QLabel(kCopyrightCaption, &window);
    textFieldCopyright->setWordWrap(true);
    layout->addWidget(textFieldCopyright);
    auto* buttons = new QDialogButtonBox(&window);
    buttonURL = buttons->addButton("Web Site", QDialogButtonBox::ActionRole);
    // Qt makes dialog buttons auto-default, which would let Return open the web site while this
    // button has the focus.
    buttonURL->setAutoDefault(false);
    QObject::connect(buttonURL, &QPushButton::clicked, [this] { onButtonURL(); });
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // OK is the only standard button here, so no second one is passed.
    setStandardButtons(ok, nullptr);
}

void NSAboutPanel::windowDidLoad()
{
    // Set before a button can be pressed, so a close that sets no other code reads as a cancel.
    setCloseCode(CloseCancel);
    // The box gets bare line feeds, Qt's own line end; CR LF stays the form of the NoticesText
    // result.
    textFieldLibraries->setPlainText(QString::fromStdString(NoticesText()).replace("\r\n", "\n"));
    // The caption is read back from the label, so this relies on buildWindow's text still being
    // there untranslated.
    textFieldCopyright->setText(QString::fromStdString(LoadLocaleText(textFieldCopyright->text().toStdString())));
}

// A missing address and a failed opening give different warnings, the second naming the address so
// that the user can copy it by hand. Success shows nothing.
void NSAboutPanel::onButtonURL()
{
    const std::string& web = utilitycommands::GetHelpAddresses().webSite;
    if (web.empty())
        NSUtilities::showWarningMessage("This build of the viewer names no address for this item.");
    else if (!PlatformDesktop::OpenUrl(web))
        NSUtilities::showWarningMessage("The address could not be opened:\n" + web);
}
