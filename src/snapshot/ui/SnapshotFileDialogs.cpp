/*
 * Asks for a save path or a folder and returns the answer as an optional string. Each question
 * goes to a process-wide function object if one is set, and otherwise to a Qt dialog. The Qt
 * versions turn both a cancel and an empty answer into nullopt, so a caller has one case to check.
 */
#include "snapshot/ui/SnapshotFileDialogs.h"

#include <QFileDialog>

namespace snapshot {
namespace {

SaveFilePresenter g_savePresenter;    // GUI thread only
FolderPresenter g_folderPresenter;    // GUI thread only

std::optional<std::string> QtSaveFileName(const SaveFileRequest& request) {
    // Qt reads a filter's patterns from the parentheses of its name.
    QString filter = QString::fromStdString(request.filterName);
    const QString pattern = QString::fromStdString(request.filterPattern);
    // "Jpeg files (*.jpg)" already contains "(*.jpg)" and stays as it is; a plain "Jpeg files"
    // would get the pattern appended.
    if (!filter.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
        filter += QStringLiteral(" (") + pattern + QLatin1Char(')');
    QFileDialog dialog(request.owner, QString::fromStdString(request.title),
                       QString::fromStdString(request.initialFolder), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    // Qt's option is worded the other way round, hence the negation.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first().toStdString();
}

std::optional<std::string> QtFolder(const FolderRequest& request) {
    const QString folder = QFileDialog::getExistingDirectory(
        request.owner, QString::fromStdString(request.title), QString::fromStdString(request.initialFolder),
        QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled folder dialog as an empty string.
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

}  // namespace

std::optional<std::string> AskSaveFileName(const SaveFileRequest& request) {
    // An empty std::function tests false, which selects the Qt dialog.
    return g_savePresenter ? g_savePresenter(request) : QtSaveFileName(request);
}

std::optional<std::string> AskFolder(const FolderRequest& request) {
    return g_folderPresenter ? g_folderPresenter(request) : QtFolder(request);
}

// Replaces the presenter for all later calls.
void SetSaveFilePresenter(SaveFilePresenter presenter) { g_savePresenter = std::move(presenter); }
void SetFolderPresenter(FolderPresenter presenter) { g_folderPresenter = std::move(presenter); }

}  // namespace snapshot
