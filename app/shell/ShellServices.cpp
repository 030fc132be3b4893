#include "ShellServices.h"

#include "ui/common/ApplicationIdentity.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace
{
bool g_bScripted = false;
std::deque<std::vector<std::string>> g_panelAnswers;
std::vector<std::string> g_alerts;

void ShowMessage(QMessageBox::Icon icon, const std::string& text)
{
    if (g_bScripted)
    {
        g_alerts.push_back(text);
        return;
    }
    QMessageBox box(icon, QString::fromStdString(g_nsApplication), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
} // namespace

void ShellServices::ShowWarningMessage(const std::string& text)
{
    ShowMessage(QMessageBox::Warning, text);
}

void ShellServices::ShowInformationMessage(const std::string& text)
{
    ShowMessage(QMessageBox::Information, text);
}

std::vector<std::string> ShellServices::RunOpenPanel(const ShellPanelRequest& request)
{
    if (g_bScripted)
    {
        if (g_panelAnswers.empty())
            return {};
        std::vector<std::string> answer = g_panelAnswers.front();
        g_panelAnswers.pop_front();
        return answer;
    }
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.directory));
    // Qt's own dialog everywhere, so that it behaves the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles)
    {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    else
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    std::vector<std::string> paths;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& file : dialog.selectedFiles())
            paths.push_back(file.toStdString());
    return paths;
}

std::string ShellServices::DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

void ShellServices::SetScripted(bool scripted)
{
    g_bScripted = scripted;
    g_panelAnswers.clear();
    g_alerts.clear();
}

bool ShellServices::IsScripted()
{
    return g_bScripted;
}

void ShellServices::QueuePanelAnswer(const std::vector<std::string>& paths)
{
    g_panelAnswers.push_back(paths);
}

std::vector<std::string> ShellServices::TakeAlerts()
{
    std::vector<std::string> alerts;
    alerts.swap(g_alerts);
    return alerts;
}
