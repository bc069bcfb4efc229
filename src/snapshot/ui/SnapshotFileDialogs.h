#pragma once
// The two desktop dialogs the Snapshot dialog opens: the save-file dialog of
// "Save ..." and the folder browser of "...". Each goes through a presenter
// that tests replace, so they answer the question without a desktop; with
// none installed, Qt's QFileDialog asks the user.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace snapshot {

struct SaveFileRequest {
    QWidget* owner = nullptr;
    std::string title;
    std::string filterName;     // what the filter list shows
    std::string filterPattern;  // the files it lists
    std::string defaultExtension;  // added to a typed name without one
    std::string initialFolder;     // empty: the desktop's choice
    std::string fileName;          // what the name field holds at the start
    bool confirmOverwrite = true;  // ask before replacing an existing file
};

struct FolderRequest {
    QWidget* owner = nullptr;
    std::string title;
    std::string initialFolder;  // preselected
};

// The chosen path, or nothing when the user cancelled.
using SaveFilePresenter = std::function<std::optional<std::string>(const SaveFileRequest&)>;
using FolderPresenter = std::function<std::optional<std::string>(const FolderRequest&)>;

std::optional<std::string> AskSaveFileName(const SaveFileRequest& request);
std::optional<std::string> AskFolder(const FolderRequest& request);

// An empty presenter restores Qt's dialogs.
void SetSaveFilePresenter(SaveFilePresenter presenter);
void SetFolderPresenter(FolderPresenter presenter);

}  // namespace snapshot
