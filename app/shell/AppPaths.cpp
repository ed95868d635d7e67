/*
 * Keeps the program's folder paths in one process-wide record, made on first use. Start-up's
 * SetUpFolders fills the pictures and per-user data entries, and OnManual sets the program entry.
 * Folder numbers outside 0 to FOLDER_COUNT - 1 are ignored when set and answer an empty text when
 * read.
 */
#include "app/shell/AppPaths.h"

#include "app/card/Domain.h"
#include "general_tools/Files.h"

namespace {

constexpr int kAppDataFolder = 26;  // the per-user application-data folder's number

}  // namespace

CAppPaths& CAppPaths::GetInstance() {
    static CAppPaths paths;
    return paths;
}

const std::string& CAppPaths::GetPath(int folder) const {
    static const std::string none;
    // A static empty text, so that even an unknown number gives back a reference that stays valid.
    return folder >= 0 && folder < FOLDER_COUNT ? m_paths[folder] : none;
}

void CAppPaths::SetPath(int folder, const std::string& path) {
    if (folder >= 0 && folder < FOLDER_COUNT) m_paths[folder] = path;
}

std::string CAppPaths::UserDataFolder() {
    const std::string appData = GT::GetSpecialFolderPath(kAppDataFolder);
    // Without an application-data folder the empty text comes back, not a path made only of the
    // maker's and program's names.
    if (appData.empty()) return appData;
    CDomain& domain = CDomain::GetInstance();
    return appData + "/" + domain.GetMakerName() + "/" + domain.GetApplicationName();
}

void CAppPaths::SetUpFolders() {
    m_paths[PICTURES] = GT::GetApplicationDirectory() + "/Script";
    const std::string folder = UserDataFolder();
    if (folder.empty()) {
        // Nowhere to keep per-user files: the client then keeps none.
        m_paths[USER_DATA].clear();
        return;
    }
    m_paths[USER_DATA] = folder + "/";
    GT::CreateDirectoryPath(m_paths[USER_DATA], false);
}
